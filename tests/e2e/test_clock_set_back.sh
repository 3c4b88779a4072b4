#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The kiv developers
# SPDX-License-Identifier: GPL-3.0-or-later
# The clock is set back under a kiv that sleeps until its next alarm: its wake-up then comes
# early, and the alarm still rings at the start of its own minute, not before.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/wake.sh"
e2e_desktop x11 tray atspi

prog="$E2E_TMP/prog"
e2e_folder "$prog"
e2e_add_task "$prog" 20300514080000 "Ring at nine" Hot Yes 2030-05-15 09:00
clock_run_kiv "$prog" '2030-05-15 08:59:35'
main=$(e2e_wait_window 729 441)
sleep 5
# Back by 30 s, asleep: the wake-up armed for 08:59:55 (the bell made ready 5 s before the
# minute) now comes at 08:59:25 by the program's clock.
back_to='2030-05-15 08:59:10'
clock_move "$back_to"
moved=$(uptime_now)
ahead=$(($(date -d '2030-05-15 09:00:00' +%s) - $(date -d "$back_to" +%s)))
alarm=$(e2e_wait_window 449 153 120)
rang=$(uptime_now)
# By the program's clock, the window came this long after 09:00:00 (seen once it stayed 0.5 s).
late=$(awk -v a="$moved" -v b="$rang" -v d="$ahead" 'BEGIN {printf "%.1f", b - a - d}')
e2e_log "the alarm window came ${late}s after 09:00:00 by the program's clock"
awk -v l="$late" 'BEGIN {exit !(l >= -0.5 && l <= 3)}' ||
  e2e_fail "the alarm window came ${late}s after 09:00:00 by the program's clock"
shown=$(e2e_object_text text "Task description")
[ "$shown" = "Ring at nine" ] || e2e_fail "the alarm window shows \"$shown\""
e2e_press "$alarm" "S n o o z e"
e2e_wait_window_gone 449 153
e2e_exit_via_option "$main"
e2e_log "clock set back scenario passed"
