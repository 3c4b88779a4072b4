// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/timerwake.h"

#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sys/timerfd.h>
#include <unistd.h>

namespace kiv
{

TimerWake::TimerWake()
{
    fd_ = timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd_ < 0) {
        std::fprintf(stderr, "kiv: no real-time timer (%s); the alarms are polled\n",
                     std::strerror(errno));
        return;
    }
    calm_ = std::make_unique<QTimer>();
    calm_->setSingleShot(true);
    QObject::connect(calm_.get(), &QTimer::timeout, calm_.get(), [this] {
        lastSet_.start();
        if (fired)
            fired();
    });
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                     [this] { readable(); });
}

TimerWake::~TimerWake()
{
    calm_.reset();
    notifier_.reset();
    if (fd_ >= 0)
        ::close(fd_);
}

bool TimerWake::arm(const QDateTime& moment)
{
    if (calm_ && calm_->isActive())
        return true;
    const qint64 ms = moment.toMSecsSinceEpoch();
    itimerspec spec{};
    // Zero would disarm it: a moment at or before the epoch is long past, so now.
    spec.it_value.tv_sec = ms > 0 ? time_t(ms / 1000) : 0;
    spec.it_value.tv_nsec = ms > 0 ? long(ms % 1000) * 1000000L : 1;
    return fd_ >= 0 &&
           timerfd_settime(fd_, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &spec, nullptr) == 0;
}

void TimerWake::disarm()
{
    if (calm_)
        calm_->stop();
    if (fd_ < 0)
        return;
    const itimerspec spec{};
    timerfd_settime(fd_, TFD_TIMER_ABSTIME, &spec, nullptr);
}

void TimerWake::readable()
{
    std::uint64_t expirations = 0;
    const ssize_t n = ::read(fd_, &expirations, sizeof expirations);
    // A count: the moment came. ECANCELED: the clock was set. Anything else is no news.
    const bool set = n < 0 && errno == ECANCELED;
    if (n != ssize_t(sizeof expirations) && !set)
        return;
    constexpr qint64 kCalmMs = 1000;
    if (set && lastSet_.isValid() && lastSet_.elapsed() < kCalmMs) {
        // Followed at the end of the second; the caller's arm meanwhile waits for it.
        calm_->start(int(kCalmMs - lastSet_.elapsed()));
        const itimerspec off{};
        timerfd_settime(fd_, TFD_TIMER_ABSTIME, &off, nullptr);
        return;
    }
    if (set)
        lastSet_.start();
    if (fired)
        fired();
}

} // namespace kiv
