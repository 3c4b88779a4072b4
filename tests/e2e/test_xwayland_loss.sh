#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The kiv developers
# SPDX-License-Identifier: GPL-3.0-or-later
# XWayland goes away under a running kiv (killed; sway runs on): kiv, which had chosen
# XWayland, starts again on the same program folder as a Wayland client, says so on standard
# error, and the next alarm rings there. Measured: from the kill to the task list on Wayland,
# and the alarm's window at its time.
. "$(dirname "$0")/lib.sh"
e2e_init
ls /usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so >/dev/null 2>&1 ||
  e2e_fail "missing: Qt's Wayland platform qt6-wayland (tools/install-deps.sh test)"
e2e_desktop sway
export DISPLAY=$E2E_XWAYLAND_DISPLAY

prog="$E2E_TMP/user/prog"
e2e_folder "$prog"
e2e_add_task "$prog" 20300514081500 "Water the plants on the balcony" Hot Yes 2030-05-15 09:00
chown -R "$E2E_USER:" "$prog"
now_ms() { date +%s%3N; }
shell_of() { e2e_sway_windows | awk -v w="$1" -v h="$2" '$3 == w && $4 == h && $5 == "True" {print $7}' | tail -n1; }
shell_is() { [ "$(shell_of "$1" "$2")" = "$3" ]; }

e2e_user_cmd
e2e_faketime_vars '2030-05-15 08:59:20'
e2e_run_program "${E2E_USER_CMD[@]}" "${E2E_FAKETIME_VARS[@]}" "$prog/kiv"
e2e_wait_sway_window 729 441
shell_is 729 441 xwayland || e2e_fail "kiv did not choose XWayland (shell $(shell_of 729 441))"
kiv_pids=$(e2e_kiv_processes "$prog" | paste -sd' ')
# A start that loses its display at once is not started again: run a while first.
sleep 11

# sway's XWayland: the user's Xwayland that carries this test's tag.
xw=
for pid in $(pgrep -u "$E2E_USER" -x Xwayland || true); do
  tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "KIV_E2E_TAG=$E2E_TMP" && xw=$pid
done
[ -n "$xw" ] || e2e_fail "no XWayland of this sway: $(ps -o pid,ppid,args -u "$E2E_USER")"
t0=$(now_ms)
kill -KILL "$xw"
e2e_log "killed XWayland (pid $xw)"
e2e_until 20 shell_is 729 441 xdg_shell ||
  e2e_fail "no task list of kiv on Wayland after XWayland went: $(e2e_sway_windows); stderr: $(e2e_kiv_stderr)"
back=$(($(now_ms) - t0))
e2e_expect_running "after XWayland went"
grep -qx "kiv: the X display is gone; starting again on Wayland" "$E2E_TMP/kiv.err" ||
  e2e_fail "kiv did not say why it started again: $(e2e_kiv_stderr)"
[ "$(e2e_kiv_processes "$prog" | paste -sd' ')" = "$kiv_pids" ] ||
  e2e_fail "kiv's process changed: $kiv_pids before, $(e2e_kiv_processes "$prog" | paste -sd' ') after"
e2e_wait_sni_count 1
e2e_log "the task list on Wayland $back ms after XWayland was killed, its item in waybar's tray"

# The alarm of 09:00 rings on Wayland (the clock of the new start runs from 08:59:20 again
# under faketime).
t0=$(now_ms)
e2e_until 60 shell_is 449 153 xdg_shell || e2e_fail "the 09:00 alarm did not ring on Wayland: $(e2e_sway_windows)"
e2e_log "the alarm window on Wayland $(($(now_ms) - t0)) ms later"
e2e_grim xwayland-loss-alarm
e2e_expect_running "after the alarm"
