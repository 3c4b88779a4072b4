#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The kiv developers
# SPDX-License-Identifier: GPL-3.0-or-later
# The clock is set forward past an alarm while kiv sleeps until it: the kernel ends the
# program's wait at once (the tests' clock tells it so), and the passed alarm is told in the
# "Missed alarms" window within seconds, marked done, "the clock was set forward". Set forward
# again to just before the next alarm, that one rings at the start of its minute.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/wake.sh"
e2e_desktop x11 tray atspi

prog="$E2E_TMP/prog"
e2e_folder "$prog"
passed=20300514080000
next=20300514080100
e2e_add_task "$prog" "$passed" "Call the dentist" Hot Yes 2030-05-15 09:00
e2e_add_task "$prog" "$next" "Stretch your legs" Normal Yes 2030-05-15 09:30
snooze_of() { e2e_sql "$prog" "select t_snooze from kiv_master where t_id = '$1'"; }
snooze_is() { [ "$(snooze_of "$1")" = "$2" ]; }
MW=449 MH=229

clock_run_kiv "$prog" '2030-05-15 08:58:30'
main=$(e2e_wait_window 729 441)
sleep 3
clock_move '2030-05-15 09:10:00'
moved=$(uptime_now)
missed=$(e2e_wait_window "$MW" "$MH" 6) ||
  e2e_fail "no \"Missed alarms\" window within 6 s of the clock set past 09:00"
e2e_log "the \"Missed alarms\" window came $(awk -v a="$moved" -v b="$(uptime_now)" 'BEGIN {printf "%.1f", b - a}')s after the clock was set"
e2e_until 5 snooze_is "$passed" 1 || e2e_fail "the passed alarm is not marked done (t_snooze = $(snooze_of "$passed"))"
e2e_until 10 e2e_atspi items "Missed alarms list" || e2e_fail "no list \"Missed alarms list\""
items=$(e2e_atspi items "Missed alarms list")
e2e_log "missed: $items"
[ "$(grep -c . <<<"$items")" -eq 1 ] || e2e_fail "the list holds not one line but: $items"
for want in 09:00 "Call the dentist" "the clock was set forward"; do
  grep -qF -- "$want" <<<"$items" || e2e_fail "the line \"$items\" does not say \"$want\""
done
[ "$(snooze_of "$next")" = 0 ] || e2e_fail "the alarm of 09:30 is no longer pending"
e2e_click_object "$missed" "push button" OK
e2e_wait_window_gone "$MW" "$MH"

# Forward again, to 3 s before the next alarm: it rings at 09:30:00 by the program's clock.
clock_move '2030-05-15 09:29:57'
moved=$(uptime_now)
alarm=$(e2e_wait_window 449 153 20) || e2e_fail "the alarm of 09:30 did not ring"
late=$(awk -v a="$moved" -v b="$(uptime_now)" 'BEGIN {printf "%.1f", b - a - 3}')
e2e_log "the alarm window came ${late}s after 09:30:00 by the program's clock"
awk -v l="$late" 'BEGIN {exit !(l >= -0.5 && l <= 3)}' ||
  e2e_fail "the alarm window came ${late}s after 09:30:00 by the program's clock"
shown=$(e2e_object_text text "Task description")
[ "$shown" = "Stretch your legs" ] || e2e_fail "the alarm window shows \"$shown\""
e2e_press "$alarm" "S n o o z e"
e2e_wait_window_gone 449 153
e2e_until 5 snooze_is "$next" 1 || e2e_fail "\"S n o o z e\" did not mark the alarm of 09:30"
e2e_expect_running "after the clock sets"
e2e_exit_via_option "$main"
e2e_log "clock jump ahead scenario passed"
