#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The kiv developers
# SPDX-License-Identifier: GPL-3.0-or-later
# An alarm that rings while another program's window is full screen on sway (headless, its
# default focus_on_window_activation urgent), kiv on XWayland: the alarm window is either
# shown with the focus or marked urgent (waybar's workspaces and sway's borders flag it).
# What shows is measured and logged.
. "$(dirname "$0")/lib.sh"
e2e_init
e2e_need xmessage
e2e_desktop sway
export DISPLAY=$E2E_XWAYLAND_DISPLAY

prog="$E2E_TMP/user/prog"
e2e_folder "$prog"
e2e_add_task "$prog" 20300514081500 "Water the plants on the balcony" Hot Yes 2030-05-15 09:00
chown -R "$E2E_USER:" "$prog"
e2e_user_cmd
e2e_faketime_vars '2030-05-15 08:59:50'
e2e_run_program "${E2E_USER_CMD[@]}" "${E2E_FAKETIME_VARS[@]}" "$prog/kiv"
e2e_wait_sway_window 729 441

e2e_user_cmd
e2e_spawn xmessage "${E2E_USER_CMD[@]}" xmessage -name fullscreen "a full-screen program"
e2e_until 10 eval 'e2e_swaymsg -t get_tree | grep -q "\"instance\": \"fullscreen\""' ||
  e2e_fail "xmessage did not show under sway"
e2e_swaymsg '[instance="fullscreen"] focus, fullscreen enable' >/dev/null
e2e_until 10 eval 'e2e_swaymsg -t get_tree | grep -q "\"fullscreen_mode\": 1"' ||
  e2e_fail "the window did not go full screen"

# Visible or not, sway's tree holds the alarm window once it is mapped.
alarm_mapped() { e2e_sway_windows | awk '$3 == 449 && $4 == 153 {f=1} END {exit !f}'; }
e2e_until 30 alarm_mapped || e2e_fail "the alarm window did not open: $(e2e_sway_windows)"
alarm_line() { e2e_sway_windows | awk '$3 == 449 && $4 == 153' | tail -n1; }
flagged() { alarm_line | awk '($5 == "True" && $6 == "True") || $8 == "True" {f=1} END {exit !f}'; }
t0=$(date +%s%3N)
e2e_until 10 flagged || e2e_fail "the alarm window is neither shown with the focus nor urgent: $(alarm_line)"
read -r _ _ _ _ visible focused shell urgent _ < <(alarm_line)
e2e_log "sway, alarm under a full-screen window ($shell): visible $visible, focused $focused," \
  "urgent $urgent, $(($(date +%s%3N) - t0)) ms after it mapped"
e2e_grim alarm-over-fullscreen-sway
e2e_expect_running "after the ring"
