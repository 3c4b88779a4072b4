// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QTimeZone>

namespace kiv
{

// The time as the program sees it; tests set it and move it.
class Clock
{
public:
    virtual ~Clock() = default;
    // Local date and time of day, whole seconds.
    virtual QDateTime now() const = 0;
    // Milliseconds of the monotonic clock, which stops while the computer sleeps, and of the
    // boot-time clock, which counts the sleep too. Beside the wall clock's advance they tell
    // a suspend from a clock change.
    virtual qint64 monotonicMs() const = 0;
    virtual qint64 boottimeMs() const = 0;
};

// The wall clock's reading at an instant (UTC milliseconds) in whole seconds, as the local time
// of zone (the system's own local time without one). The program's clock and the simulation's
// are both built by it.
QDateTime wallClockAt(qint64 utcMs, const QTimeZone* zone = nullptr);

} // namespace kiv
