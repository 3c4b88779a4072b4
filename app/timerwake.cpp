// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/timerwake.h"

#include <QSocketNotifier>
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
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                     [this] { readable(); });
}

TimerWake::~TimerWake()
{
    notifier_.reset();
    if (fd_ >= 0)
        ::close(fd_);
}

bool TimerWake::arm(const QDateTime& moment)
{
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
    if (n != ssize_t(sizeof expirations) && !(n < 0 && errno == ECANCELED))
        return;
    if (fired)
        fired();
}

} // namespace kiv
