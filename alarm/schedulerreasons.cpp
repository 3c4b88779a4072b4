// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
// Why the scheduler marks an alarm done, and what it tells of it: the reason of a load's or a
// poll's mark, and the ringing a clock set back cut short.
#include "alarm/scheduler.h"

#include <QTimeZone>

namespace kiv::alarm
{

namespace
{
// Whether a time of day does not exist on that day (skipped by the daylight-saving change).
bool skipped(const QDate& day, int minute, const QTimeZone& zone)
{
    const QTime time(minute / 60, minute % 60);
    const QDateTime at(day, time, zone);
    return !at.isValid() || at.time() != time;
}
} // namespace

Reason Scheduler::commonReason(const AlarmRow& alarm) const
{
    if (!alarm.minute)
        return Reason::NotATime;
    if (day_.rangAt(day_.day(), alarm.time))
        return Reason::SameMinute;
    if (skipped(day_.day(), *alarm.minute, clock_.now().timeZone()))
        return Reason::DaylightSaving;
    return Reason::NotRunning;
}

Reason Scheduler::reasonAtLoad(const AlarmRow& alarm) const
{
    const Reason common = commonReason(alarm);
    if (common != Reason::NotRunning)
        return common;
    if (gaps_.reason())
        return *gaps_.reason();
    // The poll never stops once loaded: a past alarm a load finds later was set after its time.
    return loadedOnce_ ? Reason::AlreadyPassed : Reason::NotRunning;
}

Reason Scheduler::reasonInPoll(const AlarmRow& alarm) const
{
    const Reason common = commonReason(alarm);
    if (common != Reason::NotRunning)
        return common;
    return gaps_.reason().value_or(Reason::NotRunning);
}

void Scheduler::markDone(AlarmRow& alarm, Reason why)
{
    alarm.done = true;
    // One that rang has ended its ringing: told when it rang its minute in this run (a kill
    // cut the ringing of one known from the state file).
    const auto ring = day_.rang().constFind(alarm.key);
    if (ring == day_.rang().cend())
        tell(alarm, why);
    else if (ring->thisRun)
        tell(alarm, ringingSetBack(*ring) ? Reason::RingingSetBack : Reason::RangUnanswered);
    marks_.push(alarm);
}

bool Scheduler::ringingSetBack(const Rung& rung) const
{
    return gaps_.reason() == Reason::ClockBack && gaps_.before() &&
           keys::utcMinute(gaps_.before()->utcMs) == rung.minute;
}

void Scheduler::tell(const AlarmRow& alarm, Reason reason)
{
    if (report_.tell(alarm, reason))
        stateDirty_ = true;
}

} // namespace kiv::alarm
