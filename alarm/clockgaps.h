// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "alarm/clock.h"
#include "alarm/missed.h"

#include <optional>

namespace kiv::alarm
{

// The reading of clock gaps: owns the clocks' readings at the last poll. Promises the reason
// a stretch since then holds (a sleep, the clock set forward or back), none for a late timer.
class ClockGaps
{
public:
    struct Readings {
        qint64 utcMs = 0;
        qint64 monotonicMs = 0;
        qint64 boottimeMs = 0;
    };

    explicit ClockGaps(const Clock& clock) : clock_(clock) {}

    Readings read() const;
    static std::optional<Reason> between(const Readings& before, const Readings& after);

    // An operation begins: the reason of the gap since the last poll holds until it ends.
    void begin(const Readings& now);
    // The poll's readings become the last ones.
    void polled(const Readings& now) { last_ = now; }
    void end()
    {
        reason_.reset();
        before_.reset();
    }
    const std::optional<Reason>& reason() const { return reason_; }
    // While an operation runs: the readings of the poll before it.
    const std::optional<Readings>& before() const { return before_; }

private:
    const Clock& clock_;
    std::optional<Readings> last_;
    std::optional<Reason> reason_;
    std::optional<Readings> before_;
};

} // namespace kiv::alarm
