#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The kiv developers
# SPDX-License-Identifier: GPL-3.0-or-later
# "&Exit" ends the program at once: from the key that picks it to the end of the process in
# well under a second, the tray icon gone with it.
. "$(dirname "$0")/lib.sh"
e2e_desktop x11 tray atspi sound

prog="$E2E_TMP/prog"
e2e_folder "$prog"
e2e_add_task "$prog" 20300514081500 "Stand-up meeting" Important Yes 2030-05-15 09:00
# Waits for kiv to end after the key that picks "&Exit" (pressed with KEYS...), and fails
# when that took too long.
exit_with()
{
  local what=$1 pressed took
  shift
  pressed=$(date +%s%N)
  "$@"
  until e2e_not_alive "$E2E_KIV_PID"; do
    [ $(($(date +%s%N) - pressed)) -lt 10000000000 ] || e2e_fail "kiv did not end after \"&Exit\" ($what)"
    sleep 0.02
  done
  took=$((($(date +%s%N) - pressed) / 1000000))
  wait "$E2E_KIV_PID" || e2e_fail "\"&Exit\" ($what) ended kiv with status $?"
  e2e_log "\"&Exit\" ($what) took ${took} ms"
  [ "$took" -lt 700 ] || e2e_fail "\"&Exit\" ($what) took ${took} ms from the key to the end of the process"
}

# From the main window's option menu, nothing ringing.
e2e_run_kiv "$prog" '2030-05-15 08:00:00'
main=$(e2e_wait_window 729 441)
e2e_wait_tray_icons 1
sleep 3
e2e_open_option_menu "$main" >/dev/null
exit_with "option menu, key" e2e_key e
e2e_wait_tray_icons 0

# The same, clicked: "&Exit" is the menu's last item.
e2e_run_kiv "$prog" '2030-05-15 08:00:00'
main=$(e2e_wait_window 729 441)
e2e_wait_tray_icons 1
sleep 3
read -r _ mx my mw mh < <(e2e_open_option_menu "$main")
xdotool mousemove $((mx + mw / 2)) $((my + mh - 8))
sleep 0.3
exit_with "option menu, click" xdotool click 1
e2e_wait_tray_icons 0

# From the tray icon's menu while the alarm rings.
e2e_run_kiv "$prog" '2030-05-15 08:59:57'
main=$(e2e_wait_window 729 441)
e2e_wait_tray_icons 1
e2e_wait_window 449 153 30 >/dev/null
sleep 2
e2e_tray_right_click
e2e_wait_menu >/dev/null
exit_with "tray menu, ringing" e2e_key e
e2e_wait_tray_icons 0
e2e_log "exit scenario passed"
