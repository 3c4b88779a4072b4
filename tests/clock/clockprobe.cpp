// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// What a program sees of its timers under the tests' clock: two CLOCK_REALTIME timerfds armed
// for 600 s on, one with TFD_TIMER_CANCEL_ON_SET and one without. It prints "ready", then a
// line per wake-up until it is killed:
//   cancel ECANCELED left=S slept=S   the clock was set; the timer still waits S seconds
//   plain ticks=N                      the plain timer's moment came (never in the test)
// slept is the boot-time clock's lead over the monotonic one, in whole seconds.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

namespace
{
long long secondsOf(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return ts.tv_sec;
}

int armed(int flags)
{
    const int fd = timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    itimerspec spec{};
    spec.it_value.tv_sec = time_t(secondsOf(CLOCK_REALTIME) + 600);
    if (fd < 0 || timerfd_settime(fd, TFD_TIMER_ABSTIME | flags, &spec, nullptr) != 0)
        return -1;
    return fd;
}
} // namespace

int main()
{
    const int cancel = armed(TFD_TIMER_CANCEL_ON_SET);
    const int plain = armed(0);
    if (cancel < 0 || plain < 0) {
        std::perror("timerfd");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) {
        pollfd fds[2] = {{cancel, POLLIN, 0}, {plain, POLLIN, 0}};
        if (poll(fds, 2, -1) <= 0)
            continue;
        std::uint64_t ticks = 0;
        if (fds[0].revents & POLLIN) {
            const ssize_t n = read(cancel, &ticks, sizeof ticks);
            const int error = errno;
            itimerspec left{};
            timerfd_gettime(cancel, &left);
            const long long slept = secondsOf(CLOCK_BOOTTIME) - secondsOf(CLOCK_MONOTONIC);
            if (n < 0)
                std::printf("cancel %s left=%lld slept=%lld\n",
                            error == ECANCELED ? "ECANCELED" : std::strerror(error),
                            (long long)left.it_value.tv_sec, slept);
            else
                std::printf("cancel ticks=%llu\n", (unsigned long long)ticks);
        }
        if (fds[1].revents & POLLIN) {
            const ssize_t n = read(plain, &ticks, sizeof ticks);
            std::printf("plain ticks=%lld\n", n < 0 ? -1LL : (long long)ticks);
        }
        std::fflush(stdout);
    }
}
