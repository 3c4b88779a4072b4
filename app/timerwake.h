// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "alarm/wake.h"

#include <QElapsedTimer>
#include <memory>

class QSocketNotifier;
class QTimer;

namespace kiv
{

// The wake-up as the kernel keeps it: a timerfd on the real-time clock, armed at an absolute
// moment. The kernel ends its wait when the clock is set (it reads ECANCELED) and, after a
// suspend, at the resume when the moment passed meanwhile. Costs no wake-up before then.
class TimerWake : public Wake
{
public:
    TimerWake();
    ~TimerWake() override;
    TimerWake(const TimerWake&) = delete;
    TimerWake& operator=(const TimerWake&) = delete;

    bool arm(const QDateTime& moment) override;
    void disarm() override;

private:
    void readable();
    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    // A clock set many times a second (a time daemon gone wild) is followed once a second.
    std::unique_ptr<QTimer> calm_;
    QElapsedTimer lastSet_;
};

} // namespace kiv
