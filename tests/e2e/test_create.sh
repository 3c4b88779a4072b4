#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The kiv developers
# SPDX-License-Identifier: GPL-3.0-or-later
# Create: "Create Task", a description with an apostrophe, quotes and a line break, a grade,
# "Bell" with an hour and a minute, "Create", the confirmation answered, "Close": the row in
# kiv.mdb holds exactly what was typed under a 14-digit id, and the list shows it.
. "$(dirname "$0")/lib.sh"
e2e_desktop x11 tray atspi

prog="$E2E_TMP/prog"
e2e_folder "$prog"
e2e_run_kiv "$prog" '2030-05-15 08:30:00'
main=$(e2e_wait_window 729 441)
[ "$(e2e_list_rows | grep -c .)" -eq 0 ] || e2e_fail "a fresh folder lists tasks"

# "Create Task" opens the new task window and unloads the main window.
e2e_press "$main" "Create Task"
newtask=$(e2e_wait_window 419 200)
e2e_wait_window_gone 729 441
e2e_check_names "new task window"

line1="Call O'Brien about the \"spring\" invoice"
line2="and ask for the 2% discount"
e2e_focus "$newtask" text Description
e2e_type "$line1"
e2e_key Return
e2e_type "$line2"
e2e_check "$newtask" "radio button" Important
e2e_check "$newtask" "check box" Bell
e2e_until 5 e2e_atspi find text Hour || e2e_fail "ticking \"Bell\" did not show the hour field"
# Hour 9, then Tab: the field fills it to 09 on leaving and the minute field takes the focus.
e2e_focus "$newtask" text Hour
e2e_key ctrl+a
e2e_type 9
e2e_key Tab
e2e_key ctrl+a
e2e_type 5
e2e_screenshot "$newtask" new-task-window

# "Create" (the minute field fills 5 to 05 as it loses the focus), then the confirmation.
e2e_press "$newtask" Create
e2e_answer_dialog Return "Task added to database successfully. Now you can forget about this task."
[ "$(e2e_sql "$prog" 'select count(*) from kiv_master')" -eq 1 ] ||
  e2e_fail "\"Create\" stored $(e2e_sql "$prog" 'select count(*) from kiv_master') rows instead of one"

id=$(e2e_sql "$prog" 'select t_id from kiv_master')
[[ $id =~ ^[0-9]{14}$ ]] || e2e_fail "the new task's id \"$id\" is not 14 digits"
# Made from the program's clock: 15 May 2030, shortly after 08:30.
(( id > 20300515083000 && id < 20300515090000 )) ||
  e2e_fail "the id $id is not the program's clock (started at 2030-05-15 08:30:00)"
want_hex=$(printf '%s\n%s' "$line1" "$line2" | od -An -tx1 | tr -d ' \n' | tr a-f A-F)
got_hex=$(e2e_sql "$prog" 'select hex(t_desc) from kiv_master')
[ "$got_hex" = "$want_hex" ] ||
  e2e_fail "the description is stored as $(e2e_sql "$prog" 'select quote(t_desc) from kiv_master') (hex $got_hex), not as typed (hex $want_hex)"
row=$(e2e_sql "$prog" "select t_grade || '|' || t_alarm || '|' || t_date || '|' || t_time || '|' || t_snooze from kiv_master")
[ "$row" = "Important|Yes|2030-05-15|09:05|0" ] ||
  e2e_fail "the task is stored as grade|alarm|date|time|snooze = $row, not Important|Yes|2030-05-15|09:05|0"

# After "Create" the description is empty and the window stays for the next task.
desc_now=$(e2e_atspi tree | grep -E '^ *text \| Description \|' | cut -d'|' -f3 | sed 's/^ //; s/ $//')
[ -z "$desc_now" ] || e2e_fail "the description still shows \"$desc_now\" after \"Create\""
e2e_no_window 419 200 && e2e_fail "the new task window closed after \"Create\""

# "Close" brings the main window back, listing the new task.
e2e_press "$newtask" Close
main=$(e2e_wait_window 729 441)
e2e_wait_window_gone 419 200
rows=$(e2e_list_rows)
want_row="$id"$'\t'"$line1\\n$line2"$'\tImportant\tYes'
[ "$rows" = "$want_row" ] || e2e_fail "the list shows \"$rows\" instead of \"$want_row\""
e2e_exit_via_option "$main"
e2e_log "create scenario passed"
