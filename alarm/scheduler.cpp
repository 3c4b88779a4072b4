// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "alarm/scheduler.h"

#include "alarm/schedule.h"
#include "store/connection.h"
#include "store/error.h"
#include "store/folder.h"
#include "store/tasks.h"

#include <QFile>
#include <QLocale>
#include <QTimeZone>
#include <QUrl>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kiv::alarm
{

namespace
{
const QString kStop = QStringLiteral("Stop");
const QByteArray kStateHeader = "kiv-alarms 1";
// A ring remembered this many days around now (a clock set back a few days).
constexpr qint64 kStateDays = 3;
// How long before its minute an alarm's sound is made ready (two polls at least).
constexpr int kPrepareSecs = 5;
// A state file larger than this is no file of ours.
constexpr qint64 kMaxStateBytes = 8 << 20;

// More than this between two readings is a clock change or a sleep, not a late timer.
constexpr qint64 kToleranceMs = 5000;
// A mark the database refused is tried again this often.
constexpr qint64 kRetryMs = 60000;
// One batch of the report with more lines than this is summed up per day and reason.
constexpr qsizetype kMaxLinesPerBatch = 20;
// Earlier days: this many of the latest get a line each, older ones one line together.
constexpr int kEarlierDaysShown = 14;
// An earlier day with at most this many alarms lists them one by one.
constexpr qsizetype kEarlierAlarmsListed = 5;

std::optional<int> minuteOfDay(const QString& time)
{
    const std::optional<QTime> t = schedule::timeOfDay(time);
    if (!t)
        return std::nullopt;
    return t->hour() * 60 + t->minute();
}

int minuteOfDay(const QTime& time)
{
    return time.hour() * 60 + time.minute();
}

QString idText(const QVariant& id)
{
    return id.isNull() ? QString() : id.toString();
}

// A task id names the alarm in the memory; an id that is Null or not text (a database made
// elsewhere) is named by its row.
QString idKey(const QVariant& id, qint64 rowid)
{
    if (id.isNull() || id.typeId() != QMetaType::QString)
        return QStringLiteral("#%1").arg(rowid);
    return QString::fromLatin1(QUrl::toPercentEncoding(id.toString()));
}

QString percent(const QString& text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QString unpercent(const QString& text)
{
    return QUrl::fromPercentEncoding(text.toLatin1());
}

QString alarmKey(const QString& idKey, const QString& dayText, const QString& time)
{
    return idKey + QLatin1Char('\t') + percent(dayText) + QLatin1Char('\t') + percent(time);
}

QString minuteKey(const QDate& day, const QString& time)
{
    return day.toString(Qt::ISODate) + QLatin1Char(' ') + time;
}

QDate keyDay(const QString& key)
{
    return QDate::fromString(key.section(QLatin1Char('\t'), 1, 1), Qt::ISODate);
}

// Whether a time of day does not exist on that day (skipped by the daylight-saving change).
bool skipped(const QDate& day, int minute, const QTimeZone& zone)
{
    const QTime time(minute / 60, minute % 60);
    const QDateTime at(day, time, zone);
    return !at.isValid() || at.time() != time;
}

// The state file's bytes: only a regular file is read (a FIFO or a device there would hang
// the start or never end).
QByteArray readRegularFile(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {};
    QByteArray bytes;
    struct stat st {
    };
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxStateBytes) {
        bytes.resize(qsizetype(st.st_size));
        qsizetype got = 0;
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, std::size_t(bytes.size() - got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += n;
        }
        bytes.truncate(got);
    }
    ::close(fd);
    return bytes;
}

} // namespace

Scheduler::Scheduler(Clock& clock, Sound& sound, std::function<store::Connection&()> db,
                     std::function<QString()> bellName, QString stateFile, QString databaseName)
    : clock_(clock), sound_(sound), db_(std::move(db)), bellName_(std::move(bellName)),
      stateFile_(std::move(stateFile)), databaseName_(std::move(databaseName))
{
}

// Without shutdown: a killed program leaves its marks to the next start.
Scheduler::~Scheduler() = default;

void Scheduler::shutdown() noexcept
{
    try {
        for (const Rung& rung : std::as_const(rang_))
            toWrite_.push_back(rung.alarm);
        writeQueued();
    } catch (...) {
        // Ending anyway: the state file still knows they rang.
    }
    if (stateDirty_ || !rang_.isEmpty() || !unwritten_.isEmpty()) {
        writeState();
        stateDirty_ = false;
    }
}

Scheduler::Readings Scheduler::read() const
{
    const QDateTime now = clock_.now();
    return {now.toMSecsSinceEpoch(), clock_.monotonicMs(), clock_.boottimeMs()};
}

QString Scheduler::nextBellTime() const
{
    const Alarm* alarm = loaded_ >= 0 && loaded_ < alarms_.size() ? &alarms_[loaded_] : nullptr;
    return alarm ? alarm->time : QString();
}

QString Scheduler::nextBellTaskId() const
{
    const Alarm* alarm = loaded_ >= 0 && loaded_ < alarms_.size() ? &alarms_[loaded_] : nullptr;
    return alarm ? idText(alarm->id) : QString();
}

Scheduler::Alarm* Scheduler::loaded()
{
    return loaded_ >= 0 && loaded_ < alarms_.size() ? &alarms_[loaded_] : nullptr;
}

Scheduler::Alarm* Scheduler::firstPending()
{
    // Marks only ever move forward through the day's list, so the search goes on from the
    // last alarm loaded.
    qsizetype i = std::max<qsizetype>(loaded_, 0);
    while (i < alarms_.size() && alarms_[i].done)
        ++i;
    loaded_ = i;
    return loaded();
}

void Scheduler::load()
{
    const QDateTime clock = clock_.now();
    if (!stateRead_)
        readState(clock);
    const Readings now = read();
    // A sleep or a clock change since the last poll is the reason for what the load finds.
    gapReason_ = lastPoll_ ? gapSince(*lastPoll_, now) : std::nullopt;
    const bool newDay = !loadedOnce_ || !day_.isValid() || clock.date() > day_;
    enterDay(clock.date(), loadedOnce_ && day_.isValid() && clock.date() > day_, newDay);
    loadedOnce_ = true;
    active_ = true;
    lastPoll_ = now;
    gapReason_.reset();
    flush();
}

void Scheduler::tasksWritten(const QStringList& ids)
{
    if (!loadedOnce_)
        return;
    const QDateTime now = clock_.now();
    const QDate today = now.date();
    const int nowMinute = minuteOfDay(now.time());
    for (const QString& id : ids) {
        store::Recordset rows = store::tasks::pendingOfTask(db_(), id);
        while (!rows.Eof()) {
            const QString dateText = rows.Fields(QStringLiteral("t_date")).toString();
            const QDate day = store::tasks::parseDate(dateText);
            Alarm alarm = alarmOf(rows, day);
            alarm.dayText = dateText.left(10);
            alarm.key = alarmKey(idKey(alarm.id, alarm.rowid), alarm.dayText, alarm.time);
            rows.MoveNext();
            std::optional<Reason> why;
            if (!day.isValid())
                why = Reason::NotADate;
            else if (day < today || (day == today && alarm.minute && *alarm.minute < nowMinute))
                why = Reason::AlreadyPassed;
            else if (!alarm.minute && day <= today)
                why = Reason::NotATime;
            if (!why)
                continue;
            // Set again by the user: told again, though an equal alarm was told before.
            told_.remove(alarm.key);
            rang_.remove(alarm.key);
            unwritten_.remove(alarm.key);
            markDone(alarm, *why);
        }
    }
    writeQueued();
    // The day's alarms as the window left them; the poll rings one of this minute at once.
    if (day_.isValid())
        loadDay(day_);
    poll();
}

Scheduler::Alarm Scheduler::alarmOf(const store::Recordset& rows, const QDate& day)
{
    Alarm alarm;
    alarm.rowid = rows.Fields(QStringLiteral("rid")).toLongLong();
    alarm.id = rows.Fields(QStringLiteral("t_id"));
    alarm.day = day;
    alarm.dayText = store::tasks::dateText(day);
    const QVariant time = rows.Fields(QStringLiteral("t_time"));
    alarm.time = time.isNull() ? QString() : time.toString();
    alarm.description = rows.Fields(QStringLiteral("t_desc")).toString();
    alarm.minute = minuteOfDay(alarm.time);
    alarm.key = alarmKey(idKey(alarm.id, alarm.rowid), alarm.dayText, alarm.time);
    return alarm;
}

void Scheduler::tellNotADates()
{
    store::Recordset rows = store::tasks::pendingNotADate(db_());
    while (!rows.Eof()) {
        const QString dateText = rows.Fields(QStringLiteral("t_date")).toString();
        Alarm alarm = alarmOf(rows, QDate());
        alarm.dayText = dateText.left(10);
        alarm.key = alarmKey(idKey(alarm.id, alarm.rowid), alarm.dayText, alarm.time);
        alarm.description = QStringLiteral("\"%1\" %2").arg(dateText, alarm.description);
        rows.MoveNext();
        if (!unwritten_.contains(alarm.key))
            markDone(alarm, Reason::NotADate);
    }
}

void Scheduler::loadDay(const QDate& day)
{
    day_ = day;
    alarms_.clear();
    loaded_ = -1;
    store::Recordset rows = store::tasks::pendingAlarms(db_(), day);
    while (!rows.Eof()) {
        Alarm alarm = alarmOf(rows, day);
        // A mark still waiting to be written: done already, as far as ringing goes.
        alarm.done = unwritten_.contains(alarm.key);
        alarms_.push_back(std::move(alarm));
        rows.MoveNext();
    }
    // A stored time that is not a time of day never comes: done at once, wherever it sorts.
    for (Alarm& alarm : alarms_) {
        if (!alarm.done && !alarm.minute)
            markDone(alarm, Reason::NotATime);
    }
}

bool Scheduler::isOver(const Alarm& alarm, const QDateTime& now) const
{
    const auto ring = rang_.constFind(alarm.key);
    if (ring != rang_.cend())
        return ring->minute != utcMinute(now.toMSecsSinceEpoch());
    if (!alarm.minute)
        return true;
    if (day_ != now.date())
        return day_ < now.date();
    return *alarm.minute < minuteOfDay(now.time());
}

void Scheduler::LoadBellTime()
{
    // As at a snooze: the day's pending alarms read afresh, then the next one loaded.
    writeQueued();
    loadDay(day_);
    SkipPastAlarm();
    flush();
}

void Scheduler::SkipPastAlarm()
{
    Alarm* alarm = firstPending();
    if (!alarm)
        return;
    // SkipPastAlarm: an alarm whose minute is over is marked done; the current one stays.
    const QDateTime now = clock_.now();
    if (isOver(*alarm, now))
        markDone(*alarm, reasonAtLoad(*alarm));
    else
        scanMark_ = kStop;
}

void Scheduler::RefreshAlarms()
{
    scanMark_.clear();
    SkipPastAlarm();
    ScanAlarms();
}

void Scheduler::ScanAlarms()
{
    // Each pass marks one alarm or stops: at most one pass per alarm of the day.
    while (loaded() && scanMark_ != kStop)
        SkipPastAlarm();
}

Reason Scheduler::commonReason(const Alarm& alarm) const
{
    if (!alarm.minute)
        return Reason::NotATime;
    if (rungMinutes_.contains(minuteKey(day_, alarm.time)))
        return Reason::SameMinute;
    if (skipped(day_, *alarm.minute, clock_.now().timeZone()))
        return Reason::DaylightSaving;
    return Reason::NotRunning;
}

Reason Scheduler::reasonAtLoad(const Alarm& alarm) const
{
    const Reason common = commonReason(alarm);
    if (common != Reason::NotRunning)
        return common;
    if (gapReason_)
        return *gapReason_;
    // The poll never stops once loaded: a past alarm a load finds later was set after its time.
    return loadedOnce_ ? Reason::AlreadyPassed : Reason::NotRunning;
}

Reason Scheduler::reasonInPoll(const Alarm& alarm) const
{
    const Reason common = commonReason(alarm);
    if (common != Reason::NotRunning)
        return common;
    return gapReason_.value_or(Reason::NotRunning);
}

std::optional<Reason> Scheduler::gapSince(const Readings& before, const Readings& after)
{
    const qint64 wall = after.utcMs - before.utcMs;
    const qint64 monotonic = after.monotonicMs - before.monotonicMs;
    const qint64 boottime = after.boottimeMs - before.boottimeMs;
    if (wall - boottime > kToleranceMs)
        return Reason::ClockForward;
    if (boottime - monotonic > kToleranceMs)
        return Reason::Asleep;
    if (wall - boottime < -kToleranceMs)
        return Reason::ClockBack;
    return std::nullopt;
}

void Scheduler::markDone(Alarm& alarm, Reason why)
{
    alarm.done = true;
    // One that rang has ended its ringing: told when it rang its minute in this run (a kill
    // cut the ringing of one known from the state file).
    const auto ring = rang_.constFind(alarm.key);
    if (ring == rang_.cend())
        tell(alarm, why);
    else if (ring->thisRun)
        tell(alarm, Reason::RangUnanswered);
    toWrite_.push_back(alarm);
}

void Scheduler::tell(const Alarm& alarm, Reason reason)
{
    if (told_.contains(alarm.key))
        return;
    told_.insert(alarm.key);
    MissedLine line;
    line.day = alarm.day;
    line.time = alarm.time;
    line.description = alarm.description;
    line.reason = reason;
    line.taskIds = {idText(alarm.id)};
    pendingLines_.push_back(std::move(line));
    stateDirty_ = true;
}

void Scheduler::finishDay()
{
    // The day is over: what is left of it is past (read again: a task window may have set
    // alarms for it). Alarms that rang end their ringing.
    writeQueued();
    loadDay(day_);
    for (Alarm& alarm : alarms_) {
        if (alarm.done)
            continue;
        markDone(alarm, reasonInPoll(alarm));
    }
    loaded_ = alarms_.size();
    // Told or marked: the day needs no earlier-day line.
    if (!accounted_.isValid() || accounted_ < day_)
        accounted_ = day_;
    stateDirty_ = true;
}

void Scheduler::endRingsOfOtherDays(const QDate& today)
{
    for (const Rung& rung : std::as_const(rang_)) {
        if (keyDay(rung.alarm.key) != today)
            toWrite_.push_back(rung.alarm);
    }
}

void Scheduler::changeDay(const QDateTime& now)
{
    const bool forward = now.date() > day_;
    enterDay(now.date(), forward, forward);
}

void Scheduler::enterDay(const QDate& today, bool finishOld, bool tellEarlier)
{
    if (finishOld)
        finishDay();
    endRingsOfOtherDays(today);
    writeQueued();
    if (tellEarlier) {
        tellEarlierDays(today);
        tellNotADates();
    }
    loadDay(today);
    RefreshAlarms();
}

void Scheduler::tellEarlierDays(const QDate& today)
{
    const QDate from = accounted_.isValid() ? accounted_.addDays(1) : QDate();
    if (from.isValid() && from >= today)
        return;
    store::Recordset days = store::tasks::pendingDays(db_(), from, today);
    struct Day {
        QDate day;
        int count;
    };
    QList<Day> found;
    while (!days.Eof()) {
        found.push_back({store::tasks::parseDate(days.Fields(QStringLiteral("d")).toString()),
                         days.Fields(QStringLiteral("n")).toInt()});
        days.MoveNext();
    }
    const bool listEach = accounted_.isValid();
    const qsizetype older = std::max<qsizetype>(0, found.size() - kEarlierDaysShown);
    if (older > 0) {
        int total = 0;
        for (qsizetype i = 0; i < older; ++i)
            total += found[i].count;
        MissedLine line;
        line.day = found[older - 1].day;
        line.reason = Reason::EarlierDay;
        line.count = total;
        line.description =
            QStringLiteral("on %1 days from %2")
                .arg(older)
                .arg(QLocale::system().toString(found.first().day, QLocale::ShortFormat));
        pendingLines_.push_back(std::move(line));
    }
    for (qsizetype i = older; i < found.size(); ++i) {
        const QDate day = found[i].day;
        store::Recordset rows = store::tasks::pendingAlarms(db_(), day);
        MissedLine sum;
        sum.day = day;
        sum.reason = Reason::EarlierDay;
        sum.count = 0;
        QStringList first;
        QList<MissedLine> each;
        while (!rows.Eof()) {
            const QVariant id = rows.Fields(QStringLiteral("t_id"));
            const QString time = rows.Fields(QStringLiteral("t_time")).toString();
            const QString description = rows.Fields(QStringLiteral("t_desc")).toString();
            const QString key = alarmKey(idKey(id, rows.Fields(QStringLiteral("rid")).toLongLong()),
                                         store::tasks::dateText(day), time);
            rows.MoveNext();
            // Rang (its mark still to be written), or told already.
            if (rang_.contains(key) || unwritten_.contains(key) || told_.contains(key))
                continue;
            told_.insert(key);
            ++sum.count;
            sum.taskIds << idText(id);
            if (first.size() < 3)
                first << description;
            MissedLine line;
            line.day = day;
            line.time = time.isEmpty() ? QStringLiteral("?") : time;
            line.description = description;
            line.reason = Reason::EarlierDay;
            line.taskIds = {idText(id)};
            each.push_back(std::move(line));
        }
        if (each.isEmpty())
            continue;
        if (listEach && each.size() <= kEarlierAlarmsListed) {
            pendingLines_ << each;
        } else {
            sum.description = first.join(QStringLiteral("; "));
            if (sum.count > first.size())
                sum.description += QStringLiteral("; …");
            pendingLines_.push_back(std::move(sum));
        }
    }
    if (!accounted_.isValid() || accounted_ < today.addDays(-1))
        accounted_ = today.addDays(-1);
    stateDirty_ = true;
}

void Scheduler::poll()
{
    const Readings now = read();
    const QDateTime clock = clock_.now();
    gapReason_ = lastPoll_ ? gapSince(*lastPoll_, now) : std::nullopt;
    lastPoll_ = now;
    clockText_ = schedule::clockText(clock.time());
    retryUnwritten(now);

    if (clock.date() != day_)
        changeDay(clock);

    // Catch up: alarms whose minute is over are done; one that rang has ended its ringing.
    const qint64 minute = utcMinute(now.utcMs);
    while (Alarm* alarm = firstPending()) {
        if (!isOver(*alarm, clock))
            break;
        markDone(*alarm, reasonInPoll(*alarm));
    }

    // Ring: the loaded alarm of this day and minute, on every poll of the minute it first
    // rang in.
    Alarm* alarm = loaded();
    if (alarm && alarm->minute && day_ == clock.date() &&
        *alarm->minute == minuteOfDay(clock.time())) {
        const bool first = !rang_.contains(alarm->key);
        if (first) {
            rang_.insert(alarm->key, {minute, *alarm, true});
            rungMinutes_.insert(minuteKey(day_, alarm->time));
            stateDirty_ = true;
        }
        if (rang_.value(alarm->key).minute == minute) {
            sound_.sndPlaySound(bellName_(), Sound::SND_ASYNC);
            ringing_ = *alarm;
            const QString id = idText(alarm->id);
            const QString time = alarm->time;
            const QString description = alarm->description;
            if (hooks.ring)
                hooks.ring(id);
            if (first && hooks.rang)
                hooks.rang(id, time, description);
        }
    } else if (alarm && alarm->minute && day_ == clock.date() &&
               *alarm->minute == minuteOfDay(clock.time().addSecs(kPrepareSecs))) {
        // The sound device is made ready a poll or two ahead, so that the ring starts at once.
        sound_.prepare(bellName_());
    }
    gapReason_.reset();
    flush();
}

void Scheduler::dayCheck()
{
    const QDateTime clock = clock_.now();
    if (clock.date() == day_)
        return;
    const Readings now = read();
    gapReason_ = lastPoll_ ? gapSince(*lastPoll_, now) : std::nullopt;
    changeDay(clock);
    gapReason_.reset();
    flush();
}

void Scheduler::snooze(const QString& taskId)
{
    if (ringing_ && !ringing_->id.isNull() && idText(ringing_->id) == taskId) {
        // The row that rang, as it rang (where ids repeat, only that one).
        const Alarm rung = *ringing_;
        writeMarks({rung}, true);
        ringing_.reset();
        for (Alarm& alarm : alarms_) {
            if (alarm.key == rung.key && alarm.rowid == rung.rowid)
                alarm.done = true;
        }
        rang_.remove(rung.key);
        unwritten_.remove(rung.key);
    } else {
        store::tasks::markDone(db_(), taskId);
        for (Alarm& alarm : alarms_) {
            if (!alarm.id.isNull() && idText(alarm.id) == taskId) {
                alarm.done = true;
                rang_.remove(alarm.key);
                unwritten_.remove(alarm.key);
            }
        }
    }
    stateDirty_ = true;
    if (active_)
        LoadBellTime();
    else
        flush();
}

void Scheduler::clearMissed()
{
    missed_.clear();
    if (unwritten_.isEmpty())
        writeProblem_.clear();
    // Read: the next start does not show them again.
    writeState();
    stateDirty_ = false;
}

void Scheduler::writeMarks(const QList<Alarm>& alarms, bool snooze)
{
    QList<store::tasks::Row> rows;
    rows.reserve(alarms.size());
    for (const Alarm& alarm : alarms)
        rows.push_back({alarm.rowid, alarm.id, alarm.key.startsWith(QLatin1Char('#')),
                        alarm.dayText, alarm.time});
    if (snooze) {
        // The user's own act: a refusal is the user's to see, nothing is kept.
        store::tasks::markDoneRows(db_(), rows);
        return;
    }
    try {
        store::tasks::markDoneRows(db_(), rows);
        for (const Alarm& alarm : alarms) {
            if (unwritten_.remove(alarm.key) || rang_.remove(alarm.key))
                stateDirty_ = true;
        }
    } catch (const Error& error) {
        // A file another program holds or that is read-only must not silence the rest of
        // the day: the marks are kept here and tried again later.
        if (!error.notWritable())
            throw;
        lastRetryMs_ = clock_.monotonicMs();
        for (const Alarm& alarm : alarms)
            unwritten_.insert(alarm.key, alarm);
        stateDirty_ = true;
        if (writeProblem_.isEmpty()) {
            writeProblem_ = cannotWriteText(
                databaseName_, error.kind() == Error::Kind::Locked
                                   ? QStringLiteral("another program holds it locked")
                               : error.kind() == Error::Kind::DiskFull
                                   ? QStringLiteral("the disk holding it is full")
                                   : QStringLiteral("the file or its folder is read-only"));
            problemChanged_ = true;
        }
    }
}

void Scheduler::retryUnwritten(const Readings& now)
{
    if (unwritten_.isEmpty() || now.monotonicMs - lastRetryMs_ < kRetryMs)
        return;
    lastRetryMs_ = now.monotonicMs;
    const QList<Alarm> alarms = unwritten_.values();
    writeMarks(alarms);
    if (unwritten_.isEmpty() && !writeProblem_.isEmpty()) {
        writeProblem_.clear();
        problemChanged_ = true;
    }
}

void Scheduler::writeQueued()
{
    if (toWrite_.isEmpty())
        return;
    const QList<Alarm> alarms = std::exchange(toWrite_, {});
    if (unwritten_.isEmpty()) {
        writeMarks(alarms);
    } else {
        // While the file refuses, new marks wait with the others for the next try.
        for (const Alarm& alarm : alarms)
            unwritten_.insert(alarm.key, alarm);
    }
    stateDirty_ = true;
}

void Scheduler::flush()
{
    writeQueued();
    QList<MissedLine> added = std::exchange(pendingLines_, {});
    if (added.size() > kMaxLinesPerBatch) {
        // Many at once (a long absence): one line per day and reason.
        QList<MissedLine> summed;
        for (const MissedLine& line : added) {
            auto same = std::find_if(summed.begin(), summed.end(), [&](const MissedLine& s) {
                return s.reason != Reason::EarlierDay && s.day == line.day &&
                       s.reason == line.reason;
            });
            if (line.reason == Reason::EarlierDay || same == summed.end()) {
                summed.push_back(line);
                if (line.reason != Reason::EarlierDay) {
                    summed.last().description = line.time + QLatin1Char(' ') + line.description;
                    summed.last().time.clear();
                }
                continue;
            }
            same->count += line.count;
            same->taskIds << line.taskIds;
            if (same->count <= 3)
                same->description +=
                    QStringLiteral("; ") + line.time + QLatin1Char(' ') + line.description;
            else if (same->count == 4)
                same->description += QStringLiteral("; …");
        }
        added = std::move(summed);
    }
    missed_ << added;
    // The lines are kept in the state file until read.
    if (stateDirty_ || !added.isEmpty()) {
        writeState();
        stateDirty_ = false;
    }
    const bool problem = std::exchange(problemChanged_, false);
    if ((!added.isEmpty() || problem) && hooks.missedChanged)
        hooks.missedChanged(added);
    if (hooks.changed)
        hooks.changed();
}

Scheduler::Alarm Scheduler::storedAlarm(const QString& key, qint64 rowid)
{
    Alarm alarm;
    alarm.key = key;
    alarm.rowid = rowid;
    alarm.done = true;
    const QString id = key.section(QLatin1Char('\t'), 0, 0);
    if (!id.startsWith(QLatin1Char('#')))
        alarm.id = unpercent(id);
    alarm.dayText = unpercent(key.section(QLatin1Char('\t'), 1, 1));
    alarm.day = QDate::fromString(alarm.dayText, Qt::ISODate);
    alarm.time = unpercent(key.section(QLatin1Char('\t'), 2, 2));
    alarm.minute = minuteOfDay(alarm.time);
    return alarm;
}

void Scheduler::readState(const QDateTime& now)
{
    stateRead_ = true;
    const QByteArray bytes = readRegularFile(stateFile_);
    // A hint, never an authority: a line that does not fit what can have happened is dropped,
    // and what is kept can only spare a repeated ring or a repeated line.
    const QList<QByteArray> lines = bytes.split('\n');
    if (lines.isEmpty() || lines.first().trimmed() != kStateHeader)
        return;
    const QDate today = now.date();
    const int nowMinute = minuteOfDay(now.time());
    const qint64 nowUtcMinute = utcMinute(now.toMSecsSinceEpoch());
    // A key of an alarm whose time has come by now (a not-a-date one any time).
    const auto reached = [&](const Alarm& alarm, bool strictlyPast) {
        if (!alarm.day.isValid())
            return !alarm.dayText.isEmpty() && alarm.dayText.size() <= 10;
        if (alarm.day != today)
            return alarm.day < today;
        if (!alarm.minute)
            return true;
        return strictlyPast ? *alarm.minute < nowMinute : *alarm.minute <= nowMinute;
    };
    for (qsizetype n = 1; n < lines.size(); ++n) {
        const QString line = QString::fromUtf8(lines[n]).trimmed();
        const QStringList f = line.split(QLatin1Char('\t'));
        if (f.size() == 2 && f[0] == QLatin1String("accounted")) {
            const QDate day = QDate::fromString(f[1], Qt::ISODate);
            if (day.isValid() && day < today)
                accounted_ = day;
        } else if (f.size() == 8 && f[0] == QLatin1String("line")) {
            MissedLine missed;
            missed.day = QDate::fromString(f[1], Qt::ISODate);
            missed.time = unpercent(f[2]);
            bool ok = false;
            const int reason = f[3].toInt(&ok);
            bool countOk = false;
            missed.count = f[4].toInt(&countOk);
            missed.description = unpercent(f[5]);
            for (const QString& id : f[6].split(QLatin1Char(','), Qt::SkipEmptyParts))
                missed.taskIds << unpercent(id.mid(1));
            if (!ok || reason < 0 || reason >= kReasonCount || !countOk || missed.count < 1 ||
                missed.count > 1000000 || f[7] != QLatin1String("."))
                continue;
            missed.reason = Reason(reason);
            missed_ << missed;
            problemChanged_ = true;
        } else if (f.size() >= 4) {
            const QString key = f.mid(1, 3).join(QLatin1Char('\t'));
            bool ok = true;
            const qint64 rowid = f.size() > 4 ? f.last().toLongLong(&ok) : 1;
            const Alarm alarm = storedAlarm(key, rowid);
            if (!ok || rowid <= 0)
                continue;
            if (f[0] == QLatin1String("told") && f.size() == 4) {
                // Told of an alarm still to come cannot be: it would silence it.
                if (reached(alarm, true))
                    told_.insert(key);
            } else if (f[0] == QLatin1String("rang") && f.size() == 6) {
                // Its ring minute must be the alarm's own, within days of now (later than now
                // only when the clock was set back since).
                bool minuteOk = false;
                const qint64 minute = f[4].toLongLong(&minuteOk);
                const QDateTime rang =
                    QDateTime::fromMSecsSinceEpoch(minute * 60000, now.timeZone());
                if (minuteOk && alarm.day.isValid() && alarm.minute &&
                    qAbs(minute - nowUtcMinute) <= kStateDays * 1440 && rang.date() == alarm.day &&
                    minuteOfDay(rang.time()) == *alarm.minute)
                    rang_.insert(key, {minute, alarm, false});
            } else if (f[0] == QLatin1String("unwritten") && f.size() == 5) {
                if (reached(alarm, true))
                    unwritten_.insert(key, alarm);
            }
        }
    }
}

void Scheduler::writeState() const
{
    QByteArray out = kStateHeader + '\n';
    if (accounted_.isValid())
        out += "accounted\t" + accounted_.toString(Qt::ISODate).toLatin1() + '\n';
    // Only what the days still to come can meet is kept (a clock set back a few days too).
    const QDate keep = (accounted_.isValid() ? accounted_ : day_).addDays(-3);
    for (const QString& key : told_) {
        if (keyDay(key) >= keep)
            out += "told\t" + key.toUtf8() + '\n';
    }
    for (auto it = rang_.cbegin(); it != rang_.cend(); ++it)
        out += "rang\t" + it.key().toUtf8() + '\t' + QByteArray::number(it->minute) + '\t' +
               QByteArray::number(it->alarm.rowid) + '\n';
    for (auto it = unwritten_.cbegin(); it != unwritten_.cend(); ++it)
        out += "unwritten\t" + it.key().toUtf8() + '\t' + QByteArray::number(it->rowid) + '\n';
    // The report not yet read, shown again at the next start.
    for (const MissedLine& line : missed_) {
        QStringList ids;
        // Each id after a mark, so that an empty one (a Null t_id) is kept too.
        for (const QString& id : line.taskIds)
            ids << QLatin1Char('=') + percent(id);
        out += "line\t" + line.day.toString(Qt::ISODate).toLatin1() + '\t' +
               percent(line.time).toLatin1() + '\t' + QByteArray::number(int(line.reason)) + '\t' +
               QByteArray::number(line.count) + '\t' + percent(line.description).toLatin1() + '\t' +
               ids.join(QLatin1Char(',')).toLatin1() + "\t.\n";
    }
    // Best-effort: a folder that cannot be written only costs the memory across a restart.
    store::replacePrivateFile(stateFile_, out);
}

} // namespace kiv::alarm
