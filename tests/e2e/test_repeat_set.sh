#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The kiv developers
# SPDX-License-Identifier: GPL-3.0-or-later
# Setting a repeating alarm as a user finds it: the new task window's "Repeat" button is in
# the accessible tree (disabled until "Bell" is ticked), the alarm's hour field offers the rules
# in its context menu (Shift+F10), "Every weekday" chosen on a Saturday moves the alarm to
# Monday; "Create" stores the row and its rule in kiv_repeat, and the list's Bell cell tells
# the rule and the next alarm in its tooltip.
. "$(dirname "$0")/lib.sh"
e2e_desktop x11 tray atspi

prog="$E2E_TMP/prog"
e2e_folder "$prog"
# Saturday 18 May 2030.
e2e_run_kiv "$prog" '2030-05-18 08:30:00'
main=$(e2e_wait_window 729 441)

e2e_press "$main" "Create Task"
newtask=$(e2e_wait_window 419 200)
e2e_wait_window_gone 729 441
e2e_check_names "new task window"
e2e_object_at "$newtask" "push button" Repeat

e2e_focus "$newtask" text Description
e2e_type "Stand-up meeting"
e2e_check "$newtask" "check box" Bell
e2e_until 5 e2e_atspi find text Hour || e2e_fail "ticking \"Bell\" did not show the hour field"
e2e_focus "$newtask" text Hour
e2e_key ctrl+a
e2e_type 9
e2e_key Tab
e2e_key ctrl+a
e2e_type 30

# The hour field's context menu, by keyboard: its "Repeat" submenu, "Every weekday".
e2e_focus "$newtask" text Hour
e2e_key shift+F10
e2e_wait_menu >/dev/null
e2e_key e
# Menus are no part of the accessible tree: the submenu is the second pop-up window.
popups() { e2e_windows | awk '$6 == "POPUP"' | wc -l; }
e2e_until 5 test "$(popups)" -eq 2 ||
  e2e_fail "the hour field's context menu opened no \"Repeat\" submenu on its access key"
e2e_key Down Down
e2e_key Return
e2e_until 5 e2e_atspi find "push button" "Repeat: Every weekday" "419x200" ||
  e2e_fail "after choosing \"Every weekday\" the button is not named \"Repeat: Every weekday\": $(e2e_atspi tree | grep -i 'push button | Repeat')"
# Saturday is no weekday: the date box shows the first alarm's day, Monday.
date_now=$(e2e_object_text "date editor" "Alarm date")
[ -z "$date_now" ] || [ "$date_now" = "20/05/2030" ] ||
  e2e_fail "the date box shows \"$date_now\", not Monday 20/05/2030"

# The button offers the same rules, the chosen one ticked: the picture.
e2e_press "$newtask" "Repeat: Every weekday"
e2e_wait_menu >/dev/null
if [ -n "${KIV_SCREENSHOT_DIR:-}" ]; then
  e2e_geometry "$newtask"
  mkdir -p "$KIV_SCREENSHOT_DIR"
  sleep 0.3
  "$E2E_IMPORT" -window root "$E2E_TMP/shot.png" 2>>"$E2E_TMP/log/import.log" ||
    e2e_fail "could not take a screenshot of the screen"
  "$E2E_CONVERT" "$E2E_TMP/shot.png" -crop "$((WW + 40))x$((WH + 120))+$WX+$WY" +repage -strip \
    -colors 128 "PNG8:$KIV_SCREENSHOT_DIR/repeat-menu.png" || e2e_fail "could not convert the screenshot"
  e2e_log "screenshot $KIV_SCREENSHOT_DIR/repeat-menu.png"
fi
e2e_key Escape
e2e_until 5 e2e_no_menu || e2e_fail "Esc did not close the \"Repeat\" menu"

e2e_press "$newtask" Create
e2e_answer_dialog Return "Task added to database successfully. Now you can forget about this task."
id=$(e2e_sql "$prog" 'select t_id from kiv_master')
row=$(e2e_sql "$prog" "select t_alarm || '|' || t_date || '|' || t_time || '|' || t_snooze from kiv_master")
[ "$row" = "Yes|2030-05-20|09:30|0" ] ||
  e2e_fail "the task is stored as alarm|date|time|snooze = $row, not Yes|2030-05-20|09:30|0"
rule=$(e2e_sql "$prog" "select t_id || '|' || rule || '|' || start from kiv_repeat")
[ "$rule" = "$id|FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR;WKST=MO|2030-05-20T09:30" ] ||
  e2e_fail "kiv_repeat holds \"$rule\", not the weekday rule from Monday 09:30"

# The list's Bell cell tells the rule and the next alarm.
e2e_press "$newtask" Close
main=$(e2e_wait_window 729 441)
e2e_wait_window_gone 419 200
e2e_list_has_row "$id" || e2e_fail "the list does not show the new task"
# The Bell column starts at 1400 + 7500 + 1200 twips; the first row is below the header.
# A click on the row makes the window the active one, which Qt shows tooltips in.
e2e_click "$main" 700 24
xdotool mousemove --window "$main" 702 25 sleep 0.3 mousemove --window "$main" 704 24
e2e_until 10 eval 'e2e_atspi texts | grep -qx "Every weekday\\\\nNext: Monday 2030-05-20 09:30"' ||
  e2e_fail "the Bell cell's tooltip does not name the rule and the next alarm: $(e2e_atspi texts | grep -i 'every\|alarm' | head -5)"
e2e_exit_via_option "$main"
e2e_log "repeat set scenario passed"
