#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The kiv developers
# SPDX-License-Identifier: GPL-3.0-or-later
# Tray and exit, as a user goes through them: the icon's double-click brings the window back
# and takes the icon; "H&ide" sends the window to the tray, where an alarm still opens its
# window; the icon's menu brings the window back with "J&ump"; and "&Exit" from the icon's
# menu ends the program with status 0 and takes the icon with it.
. "$(dirname "$0")/lib.sh"
e2e_desktop x11 tray atspi sound

prog="$E2E_TMP/prog"
e2e_folder "$prog"
e2e_add_task "$prog" 20300514081500 "Stand-up meeting" Important Yes 2030-05-15 09:00

main_shown() { ! e2e_no_window 729 441; }

e2e_run_kiv "$prog" '2030-05-15 08:59:43'
started=$SECONDS
main=$(e2e_wait_window 729 441)
e2e_wait_tray_icons 1

# A double-click on the icon: the window stays, the icon goes.
e2e_tray_double_click
e2e_wait_tray_icons 0
main_shown || e2e_fail "the window went away on a double-click on the icon"

# "H&ide" from the option menu: the window goes to the tray.
e2e_open_option_menu "$main" >/dev/null
e2e_key i
e2e_wait_window_gone 729 441
e2e_wait_tray_icons 1
[ $((SECONDS - started)) -lt 15 ] || e2e_fail "going to the tray took $((SECONDS - started))s: the alarm came first"

# The alarm rings while only the icon shows: its window opens, the main window stays hidden.
alarm=$(e2e_wait_window 449 153 30)
main_shown && e2e_fail "the alarm brought the main window back"
[ "$(e2e_tray_icon_count)" -eq 1 ] || e2e_fail "the alarm took the icon away"
e2e_press "$alarm" "S n o o z e"
e2e_wait_window_gone 449 153
[ "$(e2e_sql "$prog" "select t_snooze from kiv_master")" = 1 ] || e2e_fail "the snooze from the tray wrote nothing"

# The icon's menu (right button): "J&ump" brings the window back and takes the icon.
e2e_tray_right_click
e2e_wait_menu >/dev/null
e2e_key u
main=$(e2e_wait_window 729 441)
e2e_wait_tray_icons 0

# Back to the tray, then "&Exit" from the icon's menu.
e2e_open_option_menu "$main" >/dev/null
e2e_key i
e2e_wait_window_gone 729 441
e2e_wait_tray_icons 1
e2e_tray_right_click
e2e_wait_menu >/dev/null
e2e_key e
e2e_wait_exit 10 || e2e_fail "kiv did not end after \"&Exit\" from the icon's menu"
[ "$E2E_KIV_STATUS" -eq 0 ] || e2e_fail "\"&Exit\" ended kiv with status $E2E_KIV_STATUS"
e2e_wait_tray_icons 0 5
[ -z "$(e2e_windows)" ] || e2e_fail "windows of kiv are left after \"&Exit\": $(e2e_windows)"
e2e_log "tray and exit scenario passed"
