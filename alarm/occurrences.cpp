// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "alarm/occurrences.h"

#include "alarm/clock.h"
#include "alarm/repeatrule.h"
#include "base/error.h"

#include <QSet>
#include <algorithm>
#include <limits>

namespace kiv::alarm
{

namespace
{
constexpr qint64 kHourMs = 3600 * 1000;
// Occurrences asked of the expander at once.
constexpr int kBatch = 64;

qint64 wallSeconds(qint64 utcMs, const QTimeZone* zone)
{
    return wallAt(utcMs, zone).seconds();
}
} // namespace

WallTime wallAt(qint64 utcMs, const QTimeZone* zone)
{
    const QDateTime t = wallClockAt(utcMs, zone);
    return {t.date(), t.time()};
}

qint64 ringInstant(const WallTime& wall, const QTimeZone* zone)
{
    const qint64 w = wall.seconds();
    const qint64 naiveMs = w * 1000;
    // The offsets of the clock around that day (a zone changes its offset at most a few times a
    // year, never twice in three hours): an instant whose wall clock reads wall exactly is the
    // wall time less one of them.
    QSet<qint64> offsets;
    for (int k = -12; k <= 12; ++k) {
        const qint64 at = naiveMs + k * 3 * kHourMs;
        offsets.insert(wallSeconds(at, zone) * 1000 - at); // at is a whole second
    }
    std::optional<qint64> exact;
    qint64 lowest = 0, highest = 0;
    bool first = true;
    for (const qint64 offset : offsets) {
        lowest = first ? offset : std::min(lowest, offset);
        highest = first ? offset : std::max(highest, offset);
        first = false;
        const qint64 t = naiveMs - offset;
        if (wallSeconds(t, zone) == w && (!exact || t < *exact))
            exact = t;
    }
    // Read exactly, in its first pass where the clock reads it twice.
    if (exact)
        return *exact;
    // Skipped by the clock: the first moment after the gap, the first second whose reading is
    // later. Between these bounds the clock only moves forward.
    qint64 lo = naiveMs - highest; // reads earlier than wall
    qint64 hi = naiveMs - lowest;  // reads later
    while (hi - lo > 1000) {
        const qint64 mid = lo + ((hi - lo) / 2000) * 1000;
        if (wallSeconds(mid, zone) >= w)
            hi = mid;
        else
            lo = mid;
    }
    return hi;
}

namespace
{
Occurrence occurrence(const WallTime& wall, qint64 utcMs, const QTimeZone* zone)
{
    const WallTime rings = wallAt(utcMs, zone);
    return {wall, utcMs, rings.date, rings.time.toString(QStringLiteral("HH:mm"))};
}
} // namespace

void Occurrences::skip(const QList<WallTime>& walls)
{
    for (const WallTime& wall : walls)
        skipped_.insert(wall.seconds());
}

QList<WallTime> wallTimes(const QStringList& texts)
{
    QList<WallTime> walls;
    for (const QString& text : texts) {
        const QDateTime t = QDateTime::fromString(text, QStringLiteral("yyyy-MM-ddTHH:mm"));
        if (t.isValid())
            walls << WallTime{t.date(), t.time()};
    }
    return walls;
}

QString wallText(const WallTime& wall)
{
    return QDateTime(wall.date, wall.time, Qt::UTC).toString(QStringLiteral("yyyy-MM-ddTHH:mm"));
}

std::optional<Occurrence> Occurrences::nextAfter(const QString& rule, const WallTime& start,
                                                 qint64 afterUtcMs) const
{
    const Run run = between(rule, start, afterUtcMs, std::numeric_limits<qint64>::max(), 1);
    if (run.occurrences.isEmpty())
        return std::nullopt;
    return run.occurrences.first();
}

Occurrences::Run Occurrences::between(const QString& rule, const WallTime& start, qint64 afterUtcMs,
                                      qint64 upToUtcMs, int max) const
{
    // A rule written into the table by hand is held to what the calendars' reader keeps:
    // libical would keep the program busy for seconds at each step.
    if (const QString why = RepeatRule::unexpandable(rule); !why.isEmpty())
        throw Error(QStringLiteral("The repeat rule \"%1\" cannot be used: %2").arg(rule, why));
    Run run;
    // No occurrence before the wall clock's reading at afterUtcMs rings after it.
    WallTime from = wallAt(afterUtcMs, zone_);
    if (from.seconds() < start.seconds())
        from = start;
    for (;;) {
        const Expander::Result found = expander_.expand(rule, start, from, kBatch);
        if (!found.error.isEmpty())
            throw Error(found.error);
        for (const WallTime& wall : found.times) {
            if (skipped_.contains(wall.seconds()))
                continue;
            const qint64 at = ringInstant(wall, zone_);
            if (at <= afterUtcMs)
                continue; // in a repeated hour's second pass, or shifted onto the same gap end
            if (at > upToUtcMs)
                return run;
            // Two wall times in one gap ring once, at its end.
            if (!run.occurrences.isEmpty() && run.occurrences.last().utcMs == at)
                continue;
            if (run.occurrences.size() == max) {
                run.more = true;
                return run;
            }
            run.occurrences << occurrence(wall, at, zone_);
        }
        if (found.ended || found.times.isEmpty())
            return run;
        from = WallTime::fromSeconds(found.times.last().seconds() + 1);
    }
}

} // namespace kiv::alarm
