#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The kiv developers
# SPDX-License-Identifier: GPL-3.0-or-later
# The computer sleeps over an alarm while kiv waits for it: kiv is stopped, its clock moves
# past the alarm's minute and its boot-time clock counts the sleep, then it is continued, as a
# suspend and a resume have it. At the resume the passed alarm is told within seconds, marked
# done, "the computer was asleep"; the next alarm, a few seconds after the resume, rings at
# the start of its minute.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/wake.sh"
clock_desktop
slept=20300514080000
next=20300514080100
e2e_add_task "$prog" "$slept" "Feed the cat" Hot Yes 2030-05-15 09:00
e2e_add_task "$prog" "$next" "Leave for the train" Important Yes 2030-05-15 09:05

clock_start '2030-05-15 08:59:00' 3
# Asleep from about 08:59:05 until 09:04:50 by kiv's clock.
clock_sleep '2030-05-15 09:04:50' 2
resumed=$(uptime_now)
missed=$(clock_expect_missed "$prog" "$resumed" "the resume" "$slept" "the alarm slept over" \
  09:00 "Feed the cat" "the computer was asleep")
e2e_snooze_is "$prog" "$next" 0 || e2e_fail "the alarm of 09:05 is no longer pending"
clock_close_missed "$missed"

# 09:05:00 by the program's clock is 10 s after its clock read 09:04:50 (it runs on while
# the computer sleeps).
clock_expect_ring "$CLOCK_MOVED" 10 30 09:05 "Leave for the train"
e2e_until 5 e2e_snooze_is "$prog" "$next" 1 || e2e_fail "\"S n o o z e\" did not mark the alarm of 09:05"
e2e_expect_running "after the sleep"
e2e_exit_via_option "$main"
e2e_log "suspend scenario passed"
