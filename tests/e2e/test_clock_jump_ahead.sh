#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The kiv developers
# SPDX-License-Identifier: GPL-3.0-or-later
# The clock is set forward past an alarm while kiv sleeps until it: the kernel ends the
# program's wait at once (the tests' clock tells it so), and the passed alarm is told in the
# "Missed alarms" window within seconds, marked done, "the clock was set forward". Set forward
# again to just before the next alarm, that one rings at the start of its minute.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/wake.sh"
clock_desktop
passed=20300514080000
next=20300514080100
e2e_add_task "$prog" "$passed" "Call the dentist" Hot Yes 2030-05-15 09:00
e2e_add_task "$prog" "$next" "Stretch your legs" Normal Yes 2030-05-15 09:30

clock_start '2030-05-15 08:58:30' 3
clock_move '2030-05-15 09:10:00'
missed=$(clock_expect_missed "$prog" "$CLOCK_MOVED" "the clock set past 09:00" "$passed" "the passed alarm" \
  09:00 "Call the dentist" "the clock was set forward")
e2e_snooze_is "$prog" "$next" 0 || e2e_fail "the alarm of 09:30 is no longer pending"
clock_close_missed "$missed"

# Forward again, to 3 s before the next alarm: it rings at 09:30:00 by the program's clock.
clock_move '2030-05-15 09:29:57'
clock_expect_ring "$CLOCK_MOVED" 3 20 09:30 "Stretch your legs"
e2e_until 5 e2e_snooze_is "$prog" "$next" 1 || e2e_fail "\"S n o o z e\" did not mark the alarm of 09:30"
e2e_expect_running "after the clock sets"
e2e_exit_via_option "$main"
e2e_log "clock jump ahead scenario passed"
