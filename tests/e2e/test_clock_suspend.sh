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
e2e_desktop x11 tray atspi

prog="$E2E_TMP/prog"
e2e_folder "$prog"
slept=20300514080000
next=20300514080100
e2e_add_task "$prog" "$slept" "Feed the cat" Hot Yes 2030-05-15 09:00
e2e_add_task "$prog" "$next" "Leave for the train" Important Yes 2030-05-15 09:05
snooze_of() { e2e_sql "$prog" "select t_snooze from kiv_master where t_id = '$1'"; }
snooze_is() { [ "$(snooze_of "$1")" = "$2" ]; }
MW=449 MH=229

clock_run_kiv "$prog" '2030-05-15 08:59:00'
main=$(e2e_wait_window 729 441)
sleep 3
# Asleep from about 08:59:05 until 09:04:50 by kiv's clock.
clock_sleep '2030-05-15 09:04:50' 2
resumed=$(uptime_now)
missed=$(e2e_wait_window "$MW" "$MH" 6) ||
  e2e_fail "no \"Missed alarms\" window within 6 s of the resume"
e2e_log "the \"Missed alarms\" window came $(awk -v a="$resumed" -v b="$(uptime_now)" 'BEGIN {printf "%.1f", b - a}')s after the resume"
e2e_until 5 snooze_is "$slept" 1 || e2e_fail "the alarm slept over is not marked done (t_snooze = $(snooze_of "$slept"))"
e2e_until 10 e2e_atspi items "Missed alarms list" || e2e_fail "no list \"Missed alarms list\""
items=$(e2e_atspi items "Missed alarms list")
e2e_log "missed: $items"
[ "$(grep -c . <<<"$items")" -eq 1 ] || e2e_fail "the list holds not one line but: $items"
for want in 09:00 "Feed the cat" "the computer was asleep"; do
  grep -qF -- "$want" <<<"$items" || e2e_fail "the line \"$items\" does not say \"$want\""
done
[ "$(snooze_of "$next")" = 0 ] || e2e_fail "the alarm of 09:05 is no longer pending"
e2e_click_object "$missed" "push button" OK
e2e_wait_window_gone "$MW" "$MH"

# 09:05:00 by the program's clock is 10 s after its clock read 09:04:50 (it runs on while
# the computer sleeps).
alarm=$(e2e_wait_window 449 153 30) || e2e_fail "the alarm of 09:05 did not ring after the resume"
late=$(awk -v a="$CLOCK_MOVED" -v b="$(uptime_now)" 'BEGIN {printf "%.1f", b - a - 10}')
e2e_log "the alarm window came ${late}s after 09:05:00 by the program's clock"
awk -v l="$late" 'BEGIN {exit !(l >= -0.5 && l <= 3)}' ||
  e2e_fail "the alarm window came ${late}s after 09:05:00 by the program's clock"
shown=$(e2e_object_text text "Task description")
[ "$shown" = "Leave for the train" ] || e2e_fail "the alarm window shows \"$shown\""
e2e_press "$alarm" "S n o o z e"
e2e_wait_window_gone 449 153
e2e_until 5 snooze_is "$next" 1 || e2e_fail "\"S n o o z e\" did not mark the alarm of 09:05"
e2e_expect_running "after the sleep"
e2e_exit_via_option "$main"
e2e_log "suspend scenario passed"
