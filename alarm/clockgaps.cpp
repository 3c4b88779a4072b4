// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "alarm/clockgaps.h"

#include <QDateTime>

namespace kiv::alarm
{

namespace
{
// More than this between two readings is a clock change or a sleep, not a late timer.
constexpr qint64 kToleranceMs = 5000;
} // namespace

ClockGaps::Readings ClockGaps::read() const
{
    return {clock_.now().toMSecsSinceEpoch(), clock_.monotonicMs(), clock_.boottimeMs()};
}

std::optional<Reason> ClockGaps::between(const Readings& before, const Readings& after)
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

void ClockGaps::begin(const Readings& now)
{
    reason_ = last_ ? between(*last_, now) : std::nullopt;
    before_ = last_;
}

} // namespace kiv::alarm
