# SPDX-FileCopyrightText: 2026 The kiv developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""Counts how often the machine's wall clock is set during SECONDS: prints the number of
seconds in which it was set at least once (each may wake a program that follows the clock)."""
import ctypes
import os
import select
import sys
import time

CLOCK_REALTIME = 0
TFD_NONBLOCK = os.O_NONBLOCK
TFD_TIMER_ABSTIME = 1
TFD_TIMER_CANCEL_ON_SET = 2


class Timespec(ctypes.Structure):
    _fields_ = [("tv_sec", ctypes.c_long), ("tv_nsec", ctypes.c_long)]


class Itimerspec(ctypes.Structure):
    _fields_ = [("it_interval", Timespec), ("it_value", Timespec)]


def main():
    seconds = float(sys.argv[1])
    libc = ctypes.CDLL(None, use_errno=True)
    fd = libc.timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK)
    if fd < 0:
        sys.exit("timerfd_create failed")
    far = Itimerspec(Timespec(0, 0), Timespec(int(time.time()) + 10 * 365 * 86400, 0))

    def arm():
        if libc.timerfd_settime(fd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET,
                                ctypes.byref(far), None) != 0:
            sys.exit("timerfd_settime failed")

    arm()
    end = time.monotonic() + seconds
    marked = set()
    while True:
        left = end - time.monotonic()
        if left <= 0:
            break
        ready, _, _ = select.select([fd], [], [], left)
        if not ready:
            continue
        try:
            os.read(fd, 8)
        except OSError:
            marked.add(int(time.monotonic()))
            arm()
    print(len(marked))


if __name__ == "__main__":
    main()
