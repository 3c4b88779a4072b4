// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "alarm/markqueue.h"

#include "alarm/missed.h"
#include "base/error.h"
#include "store/tasks.h"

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
    : clock_(clock), db_(std::move(db)), databaseName_(std::move(databaseName))
{
}

void MarkQueue::writeNow(const AlarmRow& alarm)
{
    store::tasks::markDoneRows(db_(), rowsOf({alarm}));
}

void MarkQueue::write(const QList<AlarmRow>& alarms)
{
    try {
        store::tasks::markDoneRows(db_(), rowsOf(alarms));
        for (const AlarmRow& alarm : alarms) {
            const bool wasKept = kept_.remove(alarm.key);
            if (written)
                written(alarm.key, wasKept);
        }
    } catch (const Error& error) {
        // A file another program holds or that is read-only must not silence the rest of
        // the day: the marks are kept here and tried again later.
        if (!error.notWritable())
            throw;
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
