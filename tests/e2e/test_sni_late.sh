#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The kiv developers
# SPDX-License-Identifier: GPL-3.0-or-later
# sway (headless) before its panel, with a StatusNotifierWatcher that never answers: kiv,
# on XWayland, opens the task list within 2 s and rings the alarm of the start's minute on
# time; once the hung watcher is gone and waybar starts, kiv's item is in waybar's tray; kiv
# runs on when waybar ends.
. "$(dirname "$0")/lib.sh"
e2e_desktop user
e2e_start_sway yes urgent no
export DISPLAY=$E2E_XWAYLAND_DISPLAY
e2e_start_hung_watcher user

prog="$E2E_TMP/user/prog"
e2e_folder "$prog"
e2e_add_task "$prog" 20300514081500 "Water the plants on the balcony" Hot Yes 2030-05-15 09:00
chown -R "$E2E_USER:" "$prog"
now_ms() { date +%s%3N; }
e2e_user_cmd
t0=$(now_ms)
e2e_faketime_vars '2030-05-15 08:59:56'
e2e_run_program "${E2E_USER_CMD[@]}" "${E2E_FAKETIME_VARS[@]}" "$prog/kiv"
e2e_until 20 eval '! e2e_no_sway_window 729 441' || e2e_fail "no task list under sway: $(e2e_sway_windows)"
first=$(($(now_ms) - t0))
e2e_until 20 eval '! e2e_no_sway_window 449 153' || e2e_fail "the 09:00 alarm did not ring: $(e2e_sway_windows)"
rang=$(($(now_ms) - t0))
e2e_log "hung watcher: task list after $first ms, the 09:00 alarm (due 4 s after the start) after $rang ms"
[ "$first" -lt 2000 ] || e2e_fail "with a hung watcher the task list took $first ms"
[ "$rang" -lt 7000 ] || e2e_fail "with a hung watcher the alarm rang after $rang ms"
e2e_expect_running "with a hung watcher"

# The hung watcher goes; waybar, the panel, starts late.
e2e_stop_hung_watcher
t0=$(now_ms)
e2e_start_waybar
e2e_wait_sni_count 1
e2e_log "kiv's item in waybar's tray $(($(now_ms) - t0)) ms after waybar started"
e2e_grim tray-sni-late

# The item's menu works: "J&ump" takes the item.
e2e_sni click J_ump
e2e_wait_sni_count 0
e2e_expect_running "after J&ump"
# waybar ends.
for pid in $(pgrep -u "$E2E_USER" -x waybar); do
  tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "KIV_E2E_TAG=$E2E_TMP" && kill "$pid"
done
e2e_until 10 e2e_no_sni_watcher || e2e_fail "waybar's watcher is still on the bus"
e2e_wait_sway_window 729 441
e2e_expect_running "after waybar ended"
