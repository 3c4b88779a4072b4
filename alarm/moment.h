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
        // The start of the next pending alarm's minute, as the wall clock reads it: it rings
        // (also one after a loaded alarm a snooze's load found past and left loaded: the poll
        // then loads it).
        AlarmMinute,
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
