// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>

namespace kiv::alarm
{

// The scheduler's next moment: when a poll or a day check can next change anything, and what
// comes then. The driver sleeps until it; only an alarm's minute has the bell made ready first.
struct NextMoment {
    enum class Kind {
        // The start of the loaded alarm's minute (the one the main window's labels show), as
        // the wall clock reads it: it rings.
        AlarmMinute,
        // The start of the minute of a pending alarm after the loaded one (the load of the next
        // alarm, as at a snooze, found the loaded one past, marked it done and left it
        // loaded): the poll then loads it and it rings. Its bell is not made ready ahead, as
        // the program always did.
        LaterAlarmMinute,
        // The loaded day ends: the day check enters the next one.
        Midnight,
        // A poll has work without a ring: an alarm to mark (its minute is over, or skipped by a
        // daylight-saving change; at the change), or the clock is on another day than the
        // loaded one (at once).
        CatchUp,
        // A mark kept while kiv.mdb refused it is tried again.
        Retry,
    };
    // UTC.
    QDateTime at;
    Kind kind = Kind::CatchUp;
    bool operator==(const NextMoment&) const = default;
};

} // namespace kiv::alarm
