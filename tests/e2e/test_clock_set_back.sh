#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The kiv developers
# SPDX-License-Identifier: GPL-3.0-or-later
# The clock is set back under a kiv that sleeps until its next alarm: its wake-up then comes
# early, and the alarm still rings at the start of its own minute, not before.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/wake.sh"
clock_desktop
e2e_add_task "$prog" 20300514080000 "Ring at nine" Hot Yes 2030-05-15 09:00
clock_start '2030-05-15 08:59:35' 5
# Back by 30 s, asleep: the wake-up armed for 08:59:55 (the bell made ready 5 s before the
# minute) now comes at 08:59:25 by the program's clock.
back_to='2030-05-15 08:59:10'
clock_move "$back_to"
ahead=$(($(date -d '2030-05-15 09:00:00' +%s) - $(date -d "$back_to" +%s)))
clock_expect_ring "$CLOCK_MOVED" "$ahead" 120 09:00 "Ring at nine"
e2e_exit_via_option "$main"
e2e_log "clock set back scenario passed"
