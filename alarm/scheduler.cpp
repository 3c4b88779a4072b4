// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "alarm/scheduler.h"

#include "alarm/schedule.h"
#include "base/error.h"
#include "store/connection.h"
#include "store/repeat.h"
#include "store/tasks.h"

#include <QTimeZone>

namespace kiv::alarm
{

namespace
{
const QString kStop = QStringLiteral("Stop");
} // namespace

Scheduler::Scheduler(Clock& clock, Sound& sound, std::function<store::Connection&()> db,
                     std::function<QString()> bellName, QString stateFile, QString databaseName)
    : clock_(clock), sound_(sound), db_(db), bellName_(std::move(bellName)),
      marks_(clock, db, std::move(databaseName)), state_(std::move(stateFile)), gaps_(clock)
{
    // A ring whose mark is written is over; one whose mark was kept stays remembered.
    marks_.written = [this](const QString& key, bool wasKept) {
        if (wasKept || day_.rang().remove(key))
            stateDirty_ = true;
    };
    // An occurrence moved on: the ones that passed meanwhile join its line (one per run).
    marks_.advanced = [this](const AlarmRow& alarm, const RepeatingAlarms::Outcome& outcome) {
        if (outcome.missed.occurrences.isEmpty())
            return;
        QList<QDate> days;
        for (const Occurrence& occurrence : outcome.missed.occurrences)
            days << occurrence.date;
        report_.tellRun(alarm, gaps_.reason().value_or(Reason::NotRunning), days,
                        outcome.missed.occurrences.first().time);
        stateDirty_ = true;
    };
    marks_.repeatFailed = [this](const AlarmRow& alarm, const QString& problem) {
        if (repeatProblems_.contains(problem))
            return;
        repeatProblems_.insert(problem);
        MissedLine line;
        line.day = alarm.day;
        line.time = alarm.time;
        line.description = alarm.description.isEmpty()
                               ? problem
                               : alarm.description + QStringLiteral(" — ") + problem;
        line.reason = Reason::RepeatFailed;
        line.taskIds = {keys::idText(alarm.id)};
        report_.add(std::move(line));
        stateDirty_ = true;
    };
}

// Without shutdown: a killed program leaves its marks to the next start.
Scheduler::~Scheduler() = default;

void Scheduler::shutdown() noexcept
{
    try {
        for (const Rung& rung : std::as_const(day_.rang()))
            marks_.push(rung.alarm);
        writeQueued();
    } catch (...) {
        // Ending anyway: the state file still knows they rang.
    }
    if (stateDirty_ || !day_.rang().isEmpty() || !marks_.kept().isEmpty()) {
        writeState();
        stateDirty_ = false;
    }
}

QString Scheduler::nextBellTime() const
{
    const AlarmRow* alarm = day_.loaded();
    return alarm ? alarm->time : QString();
}

QString Scheduler::nextBellTaskId() const
{
    const AlarmRow* alarm = day_.loaded();
    return alarm ? keys::idText(alarm->id) : QString();
}

void Scheduler::load()
{
    const QDateTime clock = clock_.now();
    if (!stateRead_)
        readState(clock);
    const ClockGaps::Readings now = gaps_.read();
    // A sleep or a clock change since the last poll is the reason for what the load finds.
    gaps_.begin(now);
    const QDate day = day_.day();
    const bool newDay = !loadedOnce_ || !day.isValid() || clock.date() > day;
    enterDay(clock.date(), loadedOnce_ && day.isValid() && clock.date() > day, newDay);
    loadedOnce_ = true;
    active_ = true;
    gaps_.polled(now);
    gaps_.end();
    flush();
}

void Scheduler::loadDay(const QDate& day)
{
    day_.load(db_(), day, [this](const QString& key) { return marks_.isKept(key); });
    // A stored time that is not a time of day never comes: done at once, wherever it sorts.
    for (AlarmRow& alarm : day_.alarms()) {
        if (!alarm.done && !alarm.minute)
            markDone(alarm, Reason::NotATime);
    }
}

void Scheduler::LoadBellTime()
{
    // As at a snooze: the day's pending alarms read afresh, then the next one loaded.
    writeQueued();
    loadDay(day_.day());
    SkipPastAlarm();
    flush();
}

void Scheduler::SkipPastAlarm()
{
    AlarmRow* alarm = day_.firstPending();
    if (!alarm)
        return;
    // SkipPastAlarm: an alarm whose minute is over is marked done; the current one stays.
    const QDateTime now = clock_.now();
    if (day_.isOver(*alarm, now))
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
    while (day_.loaded() && scanMark_ != kStop)
        SkipPastAlarm();
}

void Scheduler::finishDay()
{
    // The day is over: what is left of it is past (read again: a task window may have set
    // alarms for it). Alarms that rang end their ringing.
    writeQueued();
    loadDay(day_.day());
    for (AlarmRow& alarm : day_.alarms()) {
        if (alarm.done)
            continue;
        markDone(alarm, reasonInPoll(alarm));
    }
    day_.finish();
    // Told or marked: the day needs no earlier-day line.
    report_.account(day_.day());
    stateDirty_ = true;
}

void Scheduler::changeDay(const QDateTime& now)
{
    const bool forward = now.date() > day_.day();
    enterDay(now.date(), forward, forward);
}

void Scheduler::enterDay(const QDate& today, bool finishOld, bool tellEarlier)
{
    if (finishOld)
        finishDay();
    // Back on a day the clock had left ahead of time: that day and those the clock only
    // visited are not over, their alarms are told as earlier days' once they really are.
    if (report_.reopen(today))
        stateDirty_ = true;
    // Alarms of other days that rang: their ringing is over, they are marked done.
    for (const Rung& rung : std::as_const(day_.rang())) {
        if (keys::keyDay(rung.alarm.key) == today)
            continue;
        // Set back to an earlier day while it rang: told as it happened.
        if (!finishOld && rung.thisRun && ringingSetBack(rung))
            tell(rung.alarm, Reason::RingingSetBack);
        marks_.push(rung.alarm);
    }
    writeQueued();
    if (tellEarlier) {
        const auto known = [this](const QString& key) {
            return day_.rang().contains(key) || marks_.isKept(key);
        };
        dealWithEarlierOccurrences(today);
        if (report_.tellEarlierDays(db_(), today, known))
            stateDirty_ = true;
        tellNotADates();
    }
    loadDay(today);
    RefreshAlarms();
}

void Scheduler::poll()
{
    const ClockGaps::Readings now = gaps_.read();
    const QDateTime clock = clock_.now();
    gaps_.begin(now);
    gaps_.polled(now);
    clockText_ = schedule::clockText(clock.time());
    if (marks_.retry())
        stateDirty_ = true;

    if (clock.date() != day_.day())
        changeDay(clock);

    // Catch up: alarms whose minute is over are done; one that rang has ended its ringing.
    while (AlarmRow* alarm = day_.firstPending()) {
        if (!day_.isOver(*alarm, clock))
            break;
        markDone(*alarm, reasonInPoll(*alarm));
    }

    // Ring: the loaded alarm of this day and minute, on every poll of the minute it first
    // rang in.
    bool recorded = false;
    const std::optional<DayAlarms::Ring> ring = day_.ring(clock, recorded);
    if (recorded)
        stateDirty_ = true;
    if (ring) {
        sound_.sndPlaySound(bellName_(), Sound::SND_ASYNC);
        const QString id = keys::idText(ring->alarm.id);
        if (hooks.ring)
            hooks.ring(id);
        if (ring->first && hooks.rang)
            hooks.rang(id, ring->alarm.time, ring->alarm.description);
    }
    gaps_.end();
    flush();
}

void Scheduler::dayCheck()
{
    const QDateTime clock = clock_.now();
    if (clock.date() == day_.day())
        return;
    gaps_.begin(gaps_.read());
    changeDay(clock);
    gaps_.end();
    flush();
}

std::optional<NextMoment> Scheduler::nextMoment() const
{
    if (!day_.day().isValid())
        return std::nullopt;
    const QDateTime now = clock_.now();
    std::optional<NextMoment> next = day_.nextMoment(now);
    if (!next)
        return std::nullopt;
    // The clock reads whole seconds: a second later, the retry is surely due.
    if (const std::optional<qint64> retry = marks_.nextRetryMs()) {
        const qint64 at = now.toMSecsSinceEpoch() + 1000 + (*retry - clock_.monotonicMs());
        if (at < next->at.toMSecsSinceEpoch())
            next = NextMoment{QDateTime::fromMSecsSinceEpoch(at, QTimeZone::utc()),
                              NextMoment::Kind::Retry};
    }
    return next;
}

void Scheduler::snooze(const QString& taskId)
{
    std::optional<AlarmRow>& ringing = day_.ringing();
    if (ringing && !ringing->id.isNull() && keys::idText(ringing->id) == taskId) {
        // The row that rang, as it rang (where ids repeat, only that one).
        const AlarmRow rung = *ringing;
        // The user's own act: a refusal is the user's to see, nothing is kept.
        marks_.writeNow(rung);
        ringing.reset();
        for (AlarmRow& alarm : day_.alarms()) {
            if (alarm.key == rung.key && alarm.rowid == rung.rowid)
                alarm.done = true;
        }
        day_.rang().remove(rung.key);
        marks_.forget(rung.key);
    } else if (store::repeat::rule(db_(), taskId)) {
        // A repeating alarm not ringing now (its window stayed open): the occurrence its row
        // holds is dealt with only when its minute has come; a later one is left to ring.
        const QDateTime now = clock_.now();
        const int nowMinute = keys::minuteOfDay(now.time());
        store::Recordset rows = store::tasks::pendingOfTask(db_(), taskId);
        while (!rows.Eof()) {
            const QString dateText = rows.Fields(QStringLiteral("t_date")).toString();
            AlarmRow alarm = AlarmRow::of(rows, store::tasks::parseDate(dateText));
            alarm.dayText = dateText.left(10);
            alarm.key =
                keys::alarmKey(keys::idKey(alarm.id, alarm.rowid), alarm.dayText, alarm.time);
            rows.MoveNext();
            const bool come =
                alarm.day.isValid() && alarm.minute &&
                (alarm.day < now.date() || (alarm.day == now.date() && *alarm.minute <= nowMinute));
            if (!come)
                continue;
            marks_.writeNow(alarm);
            day_.rang().remove(alarm.key);
            marks_.forget(alarm.key);
        }
    } else {
        store::tasks::markDone(db_(), taskId);
        for (AlarmRow& alarm : day_.alarms()) {
            if (!alarm.id.isNull() && keys::idText(alarm.id) == taskId) {
                alarm.done = true;
                day_.rang().remove(alarm.key);
                marks_.forget(alarm.key);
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
    report_.clear();
    marks_.problemRead();
    // Read: the next start does not show them again.
    writeState();
    stateDirty_ = false;
}

void Scheduler::writeQueued()
{
    if (marks_.writeQueued())
        stateDirty_ = true;
}

void Scheduler::flush()
{
    writeQueued();
    // A repeating alarm moved on: its next occurrence may be of the day loaded.
    if (marks_.takeAdvanced() && active_ && day_.day().isValid()) {
        loadDay(day_.day());
        SkipPastAlarm();
        writeQueued();
    }
    const QList<MissedLine> added = report_.takeAdded();
    // The lines are kept in the state file until read.
    if (stateDirty_ || !added.isEmpty()) {
        writeState();
        stateDirty_ = false;
    }
    const bool problem = marks_.takeProblemChanged();
    const bool restored = std::exchange(restored_, false);
    if ((!added.isEmpty() || problem || restored) && hooks.missedChanged)
        hooks.missedChanged(added);
    if (hooks.changed)
        hooks.changed();
}

void Scheduler::readState(const QDateTime& now)
{
    stateRead_ = true;
    StateFile::Contents state = state_.read(now);
    report_.restore(state.accounted, state.told, state.leftPending, state.lines);
    day_.rang().insert(state.rang);
    marks_.keep(state.unwritten);
    restored_ = !state.lines.isEmpty();
}

void Scheduler::writeState() const
{
    state_.write(report_.accounted(), day_.day(), report_.told(), report_.leftPending(),
                 day_.rang(), marks_.kept(), report_.lines());
}

} // namespace kiv::alarm
