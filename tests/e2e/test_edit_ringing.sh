#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The kiv developers
# SPDX-License-Identifier: GPL-3.0-or-later
# The editor moves a ringing alarm. 09:00 rings in front of the editor, in which the user has
# set the task's minute to 02; "Update" inside the ringing minute. The old ring's mark leaves the moved
# alarm alone: it stays pending past 09:01, and at 09:02 the bell sounds again (recorded from
# the sound server), after which it is done. Most of each ringing minute, in which nothing
# happens but the poll, passes by setting the program's clock forward.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/wake.sh"
e2e_desktop x11 tray atspi sound

prog="$E2E_TMP/prog"
e2e_folder "$prog"
task=20300514081500
e2e_add_task "$prog" "$task" "Call the dentist" Hot Yes 2030-05-15 09:00
row_of() { e2e_sql "$prog" "select t_date || '|' || t_time || '|' || t_snooze from kiv_master where t_id = '$task'"; }

printf 'Bell 1\r\n' >"$prog/bell.txt"

clock_run_kiv "$prog" '2030-05-15 08:59:40'
main=$(e2e_wait_window 729 441)
# The editor is opened and the new minute typed just before 09:00 (every ring takes the
# focus back to the alarm window); "Update" is pressed while 09:00 rings.
e2e_click_object "$main" "table cell" "$task"
e2e_press "$main" Edit
editor=$(e2e_wait_window 601 186)
e2e_focus "$editor" text Minute
e2e_key ctrl+a
e2e_type 02
clock_before '2030-05-15 08:59:59' || e2e_fail "the editor was ready only after 09:00 (the machine is slow)"
alarm=$(e2e_wait_window 449 153 30)
e2e_log "09:00 rings behind the editor; moving it to 09:02"
# While it rings the program polls: most of its minute passes at once.
clock_skip_to '2030-05-15 09:00:40' || true
# Out of the way of the editor's buttons.
xdotool windowmove "$alarm" 0 0
sleep 0.5
e2e_press "$editor" Update
main=$(e2e_wait_window 729 441)
clock_before '2030-05-15 09:00:58' || e2e_fail "the move came after 09:01 (the machine is slow)"
[ "$(row_of)" = "2030-05-15|09:02|0" ] || e2e_fail "after \"Update\" the task reads $(row_of)"
moved_mark=$(e2e_rec_mark)

# Past 09:01 (the old minute's end, when its ring's mark was due): still pending.
clock_wait_until '2030-05-15 09:01:07'
[ "$(row_of)" = "2030-05-15|09:02|0" ] || e2e_fail "the old ring's mark fell on the moved alarm: $(row_of)"
quiet_mark=$(e2e_rec_mark)
clock_wait_until '2030-05-15 09:02:00'
ring_mark=$(e2e_rec_mark)
clock_wait_until '2030-05-15 09:02:12'
end_mark=$(e2e_rec_mark)
# Rung for twelve seconds: the rest of its minute comes at once.
clock_skip_to '2030-05-15 09:02:54' || true
e2e_expect_running "after the moved alarm's time"

quiet=$(e2e_sound segments "$E2E_REC" "$(awk -v m="$moved_mark" 'BEGIN { print m + 3 }')" "$quiet_mark")
[ -z "$quiet" ] || e2e_fail "the moved alarm rang before its new time: $(paste -sd';' <<<"$quiet")"
rings=$(e2e_sound segments "$E2E_REC" "$ring_mark" "$end_mark")
e2e_log "rings at 09:02 (start duration peak): $(paste -sd';' <<<"$rings")"
[ -n "$rings" ] || e2e_fail "the moved alarm did not ring at 09:02: nothing was recorded"
e2e_expect_bell "$(head -n1 <<<"$rings" | cut -d' ' -f1)" "$(e2e_sound active "$prog/Bell 1.wav")" "$prog" "Bell 1"
# Its minute over, unanswered: done.
e2e_until 70 eval '[ "$(row_of)" = "2030-05-15|09:02|1" ]' ||
  e2e_fail "the moved alarm is not done after its minute: $(row_of)"
# Rung out unanswered, it is told; "OK" takes that window off the task list before the exit.
missed=$(e2e_wait_window 449 229 10) || e2e_fail "the unanswered alarm was not told"
e2e_press "$missed" OK
e2e_wait_window_gone 449 229
e2e_exit_via_option "$main"
e2e_log "editor moves a ringing alarm scenario passed"
