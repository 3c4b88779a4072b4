// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "alarm/markqueue.h"

#include "alarm/expanderlibrary.h"
#include "alarm/missed.h"
#include "base/error.h"
#include "store/repeat.h"
#include "store/tasks.h"

#include <QTimeZone>

namespace kiv::alarm
{

namespace
{
// A mark the database refused is tried again this often.
constexpr qint64 kRetryMs = 60000;

QList<store::tasks::Row> rowsOf(const QList<AlarmRow>& alarms)
{
    QList<store::tasks::Row> rows;
    rows.reserve(alarms.size());
    for (const AlarmRow& alarm : alarms)
        rows.push_back({alarm.rowid, alarm.id, alarm.key.startsWith(QLatin1Char('#')),
                        alarm.dayText, alarm.time});
    return rows;
}
} // namespace

MarkQueue::MarkQueue(const Clock& clock, std::function<store::Connection&()> db,
                     QString databaseName)
    : clock_(clock), db_(std::move(db)), databaseName_(std::move(databaseName)),
      loader_([]() -> const Expander& { return ExpanderLibrary::loadBesideProgram(); })
{
}

void MarkQueue::setExpanderLoader(RepeatingAlarms::Loader loader)
{
    loader_ = std::move(loader);
    expander_ = nullptr;
}

QList<AlarmRow> MarkQueue::advance(const QList<AlarmRow>& alarms, QList<AlarmRow>& refused,
                                   std::optional<Error>& refusal)
{
    store::Connection& db = db_();
    // No rule in the file (its table is made with the first one): all are one-time alarms.
    if (!store::repeat::hasTable(db))
        return alarms;
    const QDateTime now = clock_.now();
    // The zone of the clock's readings (a test's clock has its own), else the system's.
    const QTimeZone zone = now.timeZone();
    const bool ownZone = now.timeSpec() == Qt::TimeZone;
    RepeatingAlarms repeating(
        [this]() -> const Expander& {
            if (!expander_)
                expander_ = &loader_();
            return *expander_;
        },
        ownZone ? &zone : nullptr);
    QList<AlarmRow> oneTime;
    for (const AlarmRow& alarm : alarms) {
        const QString id = keys::idText(alarm.id);
        // A row named by its rowid (a Null or odd t_id) has no rule.
        if (id.isEmpty() || alarm.key.startsWith(QLatin1Char('#'))) {
            oneTime.push_back(alarm);
            continue;
        }
        const QDate day = alarm.day.isValid() ? alarm.day : store::tasks::parseDate(alarm.dayText);
        try {
            const RepeatingAlarms::Outcome outcome =
                repeating.dealtWith(db, id, day, alarm.time, now.toMSecsSinceEpoch());
            if (!outcome.repeats) {
                oneTime.push_back(alarm);
                continue;
            }
            done(alarm);
            if (outcome.written) {
                advanced_ = true;
                if (advanced)
                    advanced(alarm, outcome);
            }
        } catch (const Error& error) {
            if (error.notWritable()) {
                refused.push_back(alarm);
                refusal = error;
                continue;
            }
            // A damaged file is no rule's fault: it goes up as for a mark.
            if (error.kind() != Error::Kind::Other)
                throw;
            // Never a crash nor a silent drop: told, and done as a one-time alarm.
            if (repeatFailed)
                repeatFailed(alarm, error.message());
            oneTime.push_back(alarm);
        }
    }
    return oneTime;
}

void MarkQueue::done(const AlarmRow& alarm)
{
    const bool wasKept = kept_.remove(alarm.key);
    if (written)
        written(alarm.key, wasKept);
}

void MarkQueue::writeNow(const AlarmRow& alarm)
{
    QList<AlarmRow> refused;
    std::optional<Error> refusal;
    const QList<AlarmRow> oneTime = advance({alarm}, refused, refusal);
    if (refusal)
        throw *refusal;
    if (!oneTime.isEmpty())
        store::tasks::markDoneRows(db_(), rowsOf(oneTime));
}

void MarkQueue::write(const QList<AlarmRow>& alarms)
{
    QList<AlarmRow> refused;
    std::optional<Error> refusal;
    QList<AlarmRow> oneTime;
    try {
        oneTime = advance(alarms, refused, refusal);
    } catch (const Error& error) {
        // The file's tables cannot be read: as a refused mark when it is one.
        if (!error.notWritable())
            throw;
        refuse(alarms, error);
        return;
    }
    if (refusal)
        refuse(refused, *refusal);
    if (oneTime.isEmpty())
        return;
    try {
        store::tasks::markDoneRows(db_(), rowsOf(oneTime));
        for (const AlarmRow& alarm : oneTime)
            done(alarm);
    } catch (const Error& error) {
        if (!error.notWritable())
            throw;
        refuse(oneTime, error);
    }
}

void MarkQueue::refuse(const QList<AlarmRow>& alarms, const Error& error)
{
    // A file another program holds or that is read-only must not silence the rest of the day:
    // the marks are kept here and tried again later.
    lastTryMs_ = clock_.monotonicMs();
    for (const AlarmRow& alarm : alarms)
        kept_.insert(alarm.key, alarm);
    if (problem_.isEmpty()) {
        problem_ = cannotWriteText(databaseName_,
                                   error.kind() == Error::Kind::Locked
                                       ? QStringLiteral("another program holds it locked")
                                   : error.kind() == Error::Kind::DiskFull
                                       ? QStringLiteral("the disk holding it is full")
                                       : QStringLiteral("the file or its folder is read-only"));
        problemChanged_ = true;
    }
}

bool MarkQueue::writeQueued()
{
    if (queued_.isEmpty())
        return false;
    const QList<AlarmRow> alarms = std::exchange(queued_, {});
    if (kept_.isEmpty()) {
        write(alarms);
    } else {
        // While the file refuses, new marks wait with the others for the next try.
        for (const AlarmRow& alarm : alarms)
            kept_.insert(alarm.key, alarm);
    }
    return true;
}

bool MarkQueue::retry()
{
    if (kept_.isEmpty() || clock_.monotonicMs() - lastTryMs_ < kRetryMs)
        return false;
    lastTryMs_ = clock_.monotonicMs();
    write(kept_.values());
    if (kept_.isEmpty() && !problem_.isEmpty()) {
        problem_.clear();
        problemChanged_ = true;
    }
    return true;
}

std::optional<qint64> MarkQueue::nextRetryMs() const
{
    if (kept_.isEmpty())
        return std::nullopt;
    return lastTryMs_ + kRetryMs;
}

void MarkQueue::problemRead()
{
    if (kept_.isEmpty())
        problem_.clear();
}

} // namespace kiv::alarm
