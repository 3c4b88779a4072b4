// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <functional>

namespace kiv
{

// One wake-up at a moment of the wall clock, so that the program sleeps until something can
// happen instead of polling (alarm::Driver arms it). The real one is a timerfd
// (app/timerwake.*); tests arm a fake and fire it themselves.
class Wake
{
public:
    virtual ~Wake() = default;
    // fired runs once: at the moment, at once when the wall clock is set meanwhile, or at the
    // resume of a computer that slept past it. Replaces the moment armed before. False when
    // it cannot be kept: the caller polls instead.
    virtual bool arm(const QDateTime& moment) = 0;
    virtual void disarm() = 0;
    std::function<void()> fired;
};

} // namespace kiv
