// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "alarm/expander.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QTimeZone>
#include <optional>

// Where a repeating alarm rings: the rule's occurrences (wall times, from the expander) mapped
// to instants by the program's wall clock (alarm/clock.h wallClockAt). 09:00 stays 09:00 across
// a daylight-saving change; a wall time the clock skips that day rings at the first moment after
// the gap; a wall time the clock reads twice rings once, in its first pass.
namespace kiv::alarm
{

// The wall clock's reading at an instant (UTC milliseconds), in whole seconds, in zone (the
// system's local time without one).
WallTime wallAt(qint64 utcMs, const QTimeZone* zone = nullptr);
// The instant (UTC milliseconds) at which wall rings: the first moment the wall clock reads it
// or later.
qint64 ringInstant(const WallTime& wall, const QTimeZone* zone = nullptr);

struct Occurrence {
    // The rule's own occurrence (the time of day it was set for).
    WallTime wall;
    // Where it rings, and the wall clock there as the row stores it: t_date, and t_time as
    // HH:MM (another time than the rule's where the clock skipped it).
    qint64 utcMs = 0;
    QDate date;
    QString time;
};

class Occurrences
{
public:
    // The expander is not owned; zone as for wallAt.
    explicit Occurrences(const Expander& expander, const QTimeZone* zone = nullptr)
        : expander_(expander), zone_(zone)
    {
    }

    // The first occurrence of rule (DTSTART start) that rings after the instant afterUtcMs;
    // none when the rule has ended. Throws kiv::Error naming the rule when it cannot be
    // expanded.
    // Occurrences of the rule that do not ring (a calendar's EXDATE), by their wall time.
    void skip(const QList<WallTime>& walls);

    std::optional<Occurrence> nextAfter(const QString& rule, const WallTime& start,
                                        qint64 afterUtcMs) const;

    struct Run {
        QList<Occurrence> occurrences;
        // More occurrences ring in the range than max.
        bool more = false;
    };
    // The occurrences that ring after afterUtcMs up to upToUtcMs (inclusive), at most max of
    // them, in order: a task's run of occurrences missed while the program was off. Throws as
    // nextAfter.
    Run between(const QString& rule, const WallTime& start, qint64 afterUtcMs, qint64 upToUtcMs,
                int max) const;

private:
    const Expander& expander_;
    const QTimeZone* zone_;
    QSet<qint64> skipped_;
};

// Wall times as store::repeat keeps a rule's start and its skipped occurrences
// ("yyyy-MM-ddTHH:mm"); those that are no time are left out.
QList<WallTime> wallTimes(const QStringList& texts);
QString wallText(const WallTime& wall);

} // namespace kiv::alarm
