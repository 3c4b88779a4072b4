#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The kiv developers
# SPDX-License-Identifier: GPL-3.0-or-later
# The clock is set back across midnight and forward again while kiv sleeps until the first
# alarm of the new day: each set ends its wait at once (the tests' clock tells it as the
# kernel does). Nothing rings or is told on the day the clock only visited, and the alarm of
# the new day rings at the start of its minute, once, and is marked by its snooze.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/wake.sh"
clock_desktop
pill=20300515080000
e2e_add_task "$prog" "$pill" "Take the pill" Hot Yes 2030-05-16 00:03
# Done on the evening before: it must stay done and untold.
e2e_add_task "$prog" 20300515080100 "Lock the door" Normal Yes 2030-05-15 23:59 1
MW=449 MH=229
quiet() { e2e_no_window "$MW" "$MH" && e2e_no_window 449 153; }

clock_start '2030-05-16 00:00:20' 2
# Back across midnight, to the evening before; a few seconds there.
clock_move '2030-05-15 23:59:30'
for _ in 1 2 3 4 5 6; do
  sleep 0.5
  quiet || e2e_fail "a window came while the clock was back on the evening before"
done
# Forward again, 5 s before the alarm of the new day.
clock_move '2030-05-16 00:02:55'
clock_expect_ring "$CLOCK_MOVED" 5 20 00:03 "Take the pill"
e2e_until 5 e2e_snooze_is "$prog" "$pill" 1 || e2e_fail "\"S n o o z e\" did not mark the alarm of 00:03"
# Once: nothing comes back within the rest of its minute, and nothing was told.
for _ in $(seq 10); do
  sleep 0.5
  quiet || e2e_fail "a window came after the snooze"
done
e2e_snooze_is "$prog" 20300515080100 1 || e2e_fail "the alarm done the evening before is pending again"
e2e_expect_running "after the clock sets"
e2e_exit_via_option "$main"
e2e_log "clock set back across midnight scenario passed"
