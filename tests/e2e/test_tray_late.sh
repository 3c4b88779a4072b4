#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The kiv developers
# SPDX-License-Identifier: GPL-3.0-or-later
# The tray coming and going under a running kiv, on Xvfb with openbox and trayer (XEmbed):
#  1. kiv started before the panel: no icon, the window stays; trayer starts and the icon
#     appears in it; hidden to the tray, the window comes back when trayer ends, and the icon
#     is there again when trayer starts again.
#  2. A StatusNotifierWatcher that never answers on the session bus, trayer running: the
#     task list opens within 2 s and the alarm of the start's minute rings on time; no icon
#     while the hung watcher holds the name (Qt would wait on it to choose), and the icon
#     appears in trayer once the hung watcher is gone.
. "$(dirname "$0")/lib.sh"
e2e_desktop x11 atspi

icons_are() { [ "$(e2e_tray_icon_count)" -eq "$1" ]; }
wait_icons()
{
  e2e_until "${3:-10}" icons_are "$1" ||
    e2e_fail "${2:-}: trayer holds $(e2e_tray_icon_count) icons of kiv, not $1"
}
now_ms() { date +%s%3N; }
trayer_pid() { local e; for e in "${E2E_STARTED[@]}"; do [ "${e#*:}" = trayer ] && p=${e%%:*}; done; echo "$p"; }

# ---- 1. started before the panel ----------------------------------------------------------
prog="$E2E_TMP/prog1"
e2e_folder "$prog"
e2e_run_kiv "$prog"
main=$(e2e_wait_window 729 441)
sleep 2
e2e_expect_running "without a tray"
e2e_start_tray
t0=$(now_ms)
wait_icons 1 "trayer started after kiv"
e2e_log "the icon appeared $(($(now_ms) - t0)) ms after trayer took the tray selection"
# "J&ump" then "H&ide": the window goes to the tray.
e2e_open_option_menu "$main" >/dev/null
e2e_key u
wait_icons 0 "after J&ump"
e2e_open_option_menu "$main" >/dev/null
e2e_key i
e2e_wait_window_gone 729 441
# The panel ends: the window comes back, there being no other way to it.
e2e_stop_pid "$(trayer_pid)"
e2e_until 10 e2e_no_tray_owner || e2e_fail "trayer still holds the tray selection"
main=$(e2e_wait_window 729 441)
e2e_log "the window came back when the tray went"
e2e_start_tray
wait_icons 1 "trayer started again"
e2e_expect_running "after the tray came back"
e2e_exit_via_option "$main"
wait_icons 0 "after &Exit"

# ---- 2. a watcher that never answers -------------------------------------------------------
e2e_start_hung_watcher
prog="$E2E_TMP/prog2"
e2e_folder "$prog"
e2e_add_task "$prog" 20300514081500 "Water the plants on the balcony" Hot Yes 2030-05-15 09:00
t0=$(now_ms)
e2e_run_kiv "$prog" '2030-05-15 08:59:56'
main=$(e2e_wait_window 729 441)
first=$(($(now_ms) - t0))
alarm=$(e2e_wait_window 449 153 20)
rang=$(($(now_ms) - t0))
e2e_log "hung watcher: task list after $first ms, the 09:00 alarm (due 4 s after the start) after $rang ms"
[ "$first" -lt 2000 ] || e2e_fail "with a hung watcher the task list took $first ms"
# Due at 4 s; the poll runs every 2 s.
[ "$rang" -lt 7000 ] || e2e_fail "with a hung watcher the alarm rang after $rang ms, not in its minute's first seconds"
icons_are 0 || e2e_fail "an icon was made while the watcher hangs (Qt would have waited on it)"
e2e_stop_hung_watcher
t0=$(now_ms)
wait_icons 1 "the hung watcher gone, trayer there"
e2e_log "the icon appeared $(($(now_ms) - t0)) ms after the hung watcher went"
e2e_press "$alarm" "S n o o z e"
e2e_wait_window_gone 449 153
e2e_expect_running "after the snooze"
e2e_exit_via_option "$main"
