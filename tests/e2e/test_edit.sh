#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The kiv developers
# SPDX-License-Identifier: GPL-3.0-or-later
# Edit and end: a listed task is chosen, its description, time and grade changed, "Update";
# then "End Task" answered with Cancel (nothing deleted) and with OK (the row is gone). The
# database is read after every step.
. "$(dirname "$0")/lib.sh"
e2e_desktop x11 tray atspi

prog="$E2E_TMP/prog"
e2e_folder "$prog"
keep=20300512170210
task=20300514081500
e2e_add_task "$prog" "$keep" "Water the plants" Normal No
# An alarm that was already dealt with (snoozed): saving it with a date arms it again.
e2e_add_task "$prog" "$task" "Call the dentist" Hot Yes 2030-05-16 10:15 1
row_of() { e2e_sql "$prog" "select t_desc || '|' || t_grade || '|' || t_alarm || '|' || ifnull(t_date, 'NULL') || '|' || ifnull(t_time, 'NULL') || '|' || t_snooze from kiv_master where t_id = '$1'"; }

e2e_run_kiv "$prog" '2030-05-15 08:30:00'
main=$(e2e_wait_window 729 441)

# Choose the task in the list, then "Edit": the editor shows it, the main window unloads.
open_editor()
{
  e2e_click_object "$main" "table cell" "$task"
  e2e_press "$main" Edit
  editor=$(e2e_wait_window 601 186)
  e2e_wait_window_gone 729 441
}
open_editor
e2e_check_names "task editor"
for want in "text|Description|Call the dentist" "text|Hour|10" "text|Minute|15"; do
  IFS='|' read -r r n v <<<"$want"
  got=$(e2e_object_text "$r" "$n")
  [ "$got" = "$v" ] || e2e_fail "the editor's $n shows \"$got\" instead of \"$v\""
done

# New description, time 12:30 and grade "Important", then "Update".
e2e_focus "$editor" text Description
e2e_key ctrl+a
e2e_type "Call the dentist: it's about the crown"
e2e_focus "$editor" text Hour
e2e_key ctrl+a
e2e_type 12
e2e_focus "$editor" text Minute
e2e_key ctrl+a
e2e_type 30
# The grade's combo box, the editor's only one, is spoken with the grade it shows.
e2e_click_object "$editor" "combo box" "*"
e2e_until 10 e2e_atspi has focused text "*" 601x186 || e2e_fail "the grade's field did not take the focus"
e2e_key ctrl+a
e2e_type Important
e2e_screenshot "$editor" task-editor
e2e_press "$editor" Update
main=$(e2e_wait_window 729 441)
e2e_wait_window_gone 601 186
got=$(row_of "$task")
[ "$got" = "Call the dentist: it's about the crown|Important|Yes|2030-05-16|12:30|0" ] ||
  e2e_fail "after \"Update\" the task reads $got"
[ "$(row_of "$keep")" = "Water the plants|Normal|No|NULL|NULL|0" ] ||
  e2e_fail "\"Update\" changed another task: $(row_of "$keep")"
e2e_list_rows | grep -qF "Call the dentist: it's about the crown" ||
  e2e_fail "the list does not show the new description: $(e2e_list_rows)"

# "End Task" answered with KEY: the main window comes back, the task is there COUNT times.
end_task()
{
  open_editor
  e2e_press "$editor" "End Task"
  e2e_answer_dialog "$1" "Are you sure you want to end this task?"
  main=$(e2e_wait_window 729 441)
  [ "$(e2e_sql "$prog" "select count(*) from kiv_master where t_id = '$task'")" -eq "$2" ] ||
    e2e_fail "\"End Task\" answered with $3"
}
# Answered with Cancel: nothing is deleted. With OK: the row is gone, the other task stays.
end_task Escape 1 "Cancel deleted the task"
end_task Return 0 "OK kept the task"
[ "$(e2e_sql "$prog" 'select t_id from kiv_master')" = "$keep" ] ||
  e2e_fail "\"End Task\" touched another task: $(e2e_sql "$prog" 'select t_id from kiv_master')"
rows=$(e2e_list_rows)
[ "$rows" = "$keep"$'\tWater the plants\tNormal\tNo' ] || e2e_fail "the list shows \"$rows\" after the task ended"
e2e_exit_via_option "$main"
e2e_log "edit scenario passed"
