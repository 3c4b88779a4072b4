#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The kiv developers
# SPDX-License-Identifier: GPL-3.0-or-later
# In a Wayland session (sway, headless, with XWayland, where kiv runs), a second start brings
# the task list in front with the focus also when it shows but another program's window covers
# it and has the focus: sway ignores a raise request, so kiv maps the window afresh.
. "$(dirname "$0")/lib.sh"
e2e_init
# shellcheck disable=SC2046 # each list is words
e2e_need $(e2e_tools_of user) $(e2e_tools_of sway) xmessage
e2e_need_pyatspi
# A user of this test's own (sway refuses root).
e2e_make_user
e2e_user_dbus
e2e_start_sway yes
export DISPLAY=$E2E_XWAYLAND_DISPLAY

prog="$E2E_TMP/user/prog"
e2e_folder "$prog"
chown -R "$E2E_USER:" "$prog"
e2e_user_cmd
e2e_run_program "${E2E_USER_CMD[@]}" "$prog/kiv"
e2e_wait_sway_window 729 441

# The floating windows of the workspace, bottom to top: "class-or-app_id focused" a line.
floating()
{
  e2e_swaymsg -t get_tree | "$E2E_PY" -c '
import json, sys
def walk(n):
    if n.get("type") == "workspace":
        for f in n.get("floating_nodes", []):
            p = f.get("window_properties") or {}
            print(p.get("class") or f.get("app_id"), f.get("focused"))
    for c in n.get("nodes", []):
        walk(c)
walk(json.load(sys.stdin))'
}
top_is() { [ "$(floating | tail -n1)" = "$1" ]; }

# Another program's window over the list, with the focus.
e2e_user_cmd
e2e_spawn xmessage "${E2E_USER_CMD[@]}" xmessage -geometry 900x600+100+80 "a window over kiv's"
e2e_until 10 eval 'floating | grep -q "^Xmessage "' || {
  e2e_swaymsg '[class="Xmessage"] floating enable' >/dev/null 2>&1 || true
  e2e_until 10 eval 'floating | grep -q "^Xmessage "' || e2e_fail "xmessage does not float: $(floating)"
}
cover()
{
  e2e_swaymsg '[class="Xmessage"] floating enable, resize set 900 600, move position 100 80, focus' >/dev/null
  e2e_until 5 top_is "Xmessage True" || e2e_fail "xmessage is not over the list with the focus: $(floating | paste -sd';')"
}

second_start()
{
  local status=0
  e2e_as_user timeout 20 "$prog/kiv" >"$E2E_TMP/second.out" 2>&1 || status=$?
  [ "$status" -eq 0 ] || e2e_fail "$1: the second start ended with status $status: $(cat "$E2E_TMP/second.out")"
  [ "$(pgrep -u "$E2E_USER" -x kiv)" = "$E2E_KIV_PID" ] ||
    e2e_fail "$1: kiv processes: $(pgrep -u "$E2E_USER" -x kiv | paste -sd' ')"
  e2e_until 5 top_is "kiv True" ||
    e2e_fail "$1: the list is not in front with the focus: $(floating | paste -sd';')"
  e2e_log "$1: the list came in front with the focus"
}

cover
second_start "shown with its icon, covered"
cover
second_start "shown without its icon, covered"
e2e_sway_window 729 441
e2e_log "the list at $SX,$SY, focused $SFOCUSED"
