# SPDX-FileCopyrightText: 2026 The kiv developers
# SPDX-License-Identifier: GPL-3.0-or-later
# A Wayland desktop: sway headless with waybar, its StatusNotifierItem tray. Sourced by lib.sh;
# uses its harness (e2e_spawn, e2e_until, e2e_fail ...).
# shellcheck shell=bash
# Its variables and arguments are its callers': they are not unused.
# shellcheck disable=SC2034,SC2120

# ---- a Wayland desktop: sway (headless) with waybar ---------------------------------------

# sway on its headless backend (1280x800), run by E2E_USER (sway refuses root) on the user's
# bus, with XWayland and waybar, whose tray is a StatusNotifierItem watcher and host. Sets
# WAYLAND_DISPLAY, SWAYSOCK and E2E_XWAYLAND_DISPLAY (the DISPLAY sway gives its clients).
# Needs e2e_make_user and e2e_user_dbus first. Arguments: XWAYLAND (yes or no), sway's
# ACTIVATION policy for a window that asks to come forward (its default: urgent) and WAYBAR
# (no: the test starts it later, with e2e_start_waybar).
e2e_start_sway()
{
  local xwayland=${1:-yes} activation=${2:-urgent} waybar=${3:-yes} conf="$E2E_TMP/user/conf"
  mkdir -p "$conf"
  chmod 755 "$conf"
  cat >"$conf/waybar.json" <<'JSON'
{ "layer": "top", "position": "top", "height": 30, "modules-right": ["tray"],
  "tray": { "icon-size": 22, "spacing": 4 } }
JSON
  printf '* { font-family: "DejaVu Sans"; font-size: 12px; }\nwindow#waybar { background: #303030; }\n' \
    >"$conf/waybar.css"
  cat >"$conf/sway" <<CONF
output HEADLESS-1 resolution 1280x800 position 0 0 bg #202020 solid_color
xwayland $([ "$xwayland" = yes ] && echo enable || echo disable)
focus_on_window_activation $activation
exec sh -c 'printf "%s\n" "\${DISPLAY:-}" >"$E2E_USER_RUN/sway-display"'
$([ "$waybar" = yes ] && echo "exec waybar -c $conf/waybar.json -s $conf/waybar.css")
CONF
  chmod 644 "$conf"/*
  e2e_user_cmd
  e2e_spawn sway "${E2E_USER_CMD[@]}" WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 \
    WLR_RENDERER=pixman WLR_HEADLESS_OUTPUTS=1 sway --config "$conf/sway"
  local pid=$E2E_LAST_PID
  e2e_until 20 e2e_sway_socket || e2e_fail "sway made no IPC socket; $(tail -n 5 "$E2E_TMP/log/sway.log")"
  SWAYSOCK=$(e2e_sway_socket)
  WAYLAND_DISPLAY=$(cd "$E2E_USER_RUN" && ls wayland-[0-9] 2>/dev/null | head -n1)
  [ -n "$WAYLAND_DISPLAY" ] || e2e_fail "sway made no Wayland socket"
  export SWAYSOCK WAYLAND_DISPLAY
  e2e_alive "$pid" || e2e_fail "sway exited"
  e2e_until 10 test -s "$E2E_USER_RUN/sway-display" -o "$xwayland" = no ||
    e2e_fail "sway ran no exec of its config"
  E2E_XWAYLAND_DISPLAY=$(cat "$E2E_USER_RUN/sway-display" 2>/dev/null || true)
  [ "$xwayland" = no ] || [ -n "$E2E_XWAYLAND_DISPLAY" ] || e2e_fail "sway gives no DISPLAY (XWayland)"
  [ "$waybar" = no ] || e2e_until 20 e2e_sni_host ||
    e2e_fail "waybar registered no StatusNotifierItem host; $(tail -n 5 "$E2E_TMP/log/sway.log")"
  e2e_log "sway on $WAYLAND_DISPLAY (XWayland ${E2E_XWAYLAND_DISPLAY:-none})$([ "$waybar" = yes ] && echo " with waybar's tray" || echo " without waybar")"
}

# waybar (its tray the watcher and the host) started into a running sway, as a late panel.
e2e_start_waybar()
{
  local conf="$E2E_TMP/user/conf"
  e2e_user_cmd
  e2e_spawn waybar "${E2E_USER_CMD[@]}" waybar -c "$conf/waybar.json" -s "$conf/waybar.css"
  e2e_until 20 e2e_sni_host || e2e_fail "waybar registered no StatusNotifierItem host; $(tail -n 5 "$E2E_TMP/log/waybar.log")"
  e2e_log "waybar's tray on the bus"
}

# A StatusNotifierWatcher that never answers: the name taken by hung_watcher.py, which is
# then stopped. Its pid in E2E_HUNG_PID; RUNAS is "user" on a user's bus.
e2e_start_hung_watcher()
{
  local out="$E2E_TMP/log/hung.out" cmd=()
  : >"$out"
  [ "${1:-}" = user ] && { e2e_user_cmd; cmd=("${E2E_USER_CMD[@]}"); }
  (exec setsid "${cmd[@]}" "$E2E_PY" "$E2E_LIB_DIR/hung_watcher.py") </dev/null >"$out" 2>>"$E2E_TMP/log/hung.log" &
  E2E_HUNG_PID=$!
  E2E_STARTED+=("$E2E_HUNG_PID:hung")
  e2e_until 10 grep -qx owned "$out" || e2e_fail "hung_watcher.py did not take the watcher's name"
  kill -STOP "$E2E_HUNG_PID"
  e2e_log "a watcher that never answers (pid $E2E_HUNG_PID, stopped)"
}

e2e_stop_hung_watcher()
{
  kill -KILL "$E2E_HUNG_PID" 2>/dev/null || true
  wait "$E2E_HUNG_PID" 2>/dev/null || true
  e2e_log "the hung watcher is gone"
}

e2e_sway_socket() { ls "$E2E_USER_RUN"/sway-ipc.*.sock 2>/dev/null | head -n1 | grep .; }

e2e_swaymsg() { e2e_as_user swaymsg -s "$SWAYSOCK" "$@"; }

# The session's StatusNotifierWatcher says a host is registered.
e2e_sni_host()
{
  e2e_as_user gdbus call --session --dest org.kde.StatusNotifierWatcher \
    --object-path /StatusNotifierWatcher --method org.freedesktop.DBus.Properties.Get \
    org.kde.StatusNotifierWatcher IsStatusNotifierHostRegistered | grep -q true
}

# kiv's StatusNotifierItem as a host sees it (see sni.py).
e2e_sni() { e2e_as_user timeout 20 "$E2E_PY" "$E2E_LIB_DIR/sni.py" "$@"; }

# The number of kiv's items the watcher holds.
e2e_sni_count()
{
  local n=0 entry service path
  for entry in $(e2e_sni items); do
    service=${entry%%/*} path=/${entry#*/}
    e2e_as_user gdbus call --session --dest "$service" --object-path "$path" \
      --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem Id 2>/dev/null |
      grep -q "'kiv'" && n=$((n + 1))
  done
  echo "$n"
}

e2e_sni_count_is() { [ "$(e2e_sni_count)" -eq "$1" ]; }

e2e_wait_sni_count()
{
  e2e_until "${2:-10}" e2e_sni_count_is "$1" ||
    e2e_fail "the StatusNotifierWatcher holds $(e2e_sni_count) items of kiv, not $1"
}

# A screenshot of the whole Wayland output as NAME.png under KIV_SCREENSHOT_DIR (when set).
e2e_grim()
{
  local name=$1
  [ -n "${KIV_SCREENSHOT_DIR:-}" ] || return 0
  mkdir -p "$KIV_SCREENSHOT_DIR"
  sleep "${2:-0.3}"
  e2e_as_user env WAYLAND_DISPLAY="$WAYLAND_DISPLAY" grim "$E2E_TMP/user/run/shot.png" ||
    e2e_fail "grim could not take a screenshot"
  "$E2E_CONVERT" "$E2E_TMP/user/run/shot.png" -strip -colors 128 "PNG8:$KIV_SCREENSHOT_DIR/$name.png" ||
    e2e_fail "could not convert the screenshot $name"
  e2e_log "screenshot $KIV_SCREENSHOT_DIR/$name.png"
}

# kiv's windows as sway manages them, bottom to top: "x y width height visible focused shell
# urgent con_id" (layout coordinates; pop-ups are not managed and not listed).
e2e_sway_windows()
{
  e2e_swaymsg -t get_tree | "$E2E_PY" -c '
import json, sys
def walk(n):
    cls = (n.get("window_properties") or {}).get("class")
    if n.get("pid") and "kiv" in (n.get("app_id"), cls):
        r = n["rect"]
        print(r["x"], r["y"], r["width"], r["height"], n.get("visible"), n.get("focused"),
              n.get("shell"), n.get("urgent"), n["id"])
    for c in n.get("nodes", []) + n.get("floating_nodes", []):
        walk(c)
walk(json.load(sys.stdin))'
}

# Waits until a visible kiv window of WIDTH x HEIGHT shows (or, with "gone", none does).
e2e_wait_sway_window()
{
  local w=$1 h=$2 want=${3:-shown}
  if [ "$want" = gone ]; then
    e2e_until 10 e2e_no_sway_window "$w" "$h" || e2e_fail "the ${w}x${h} window of kiv still shows under sway"
  else
    e2e_until 20 eval '! e2e_no_sway_window '"$w $h" ||
      e2e_fail "no ${w}x${h} window of kiv shows under sway: $(e2e_sway_windows)"
  fi
}

e2e_no_sway_window() { ! e2e_sway_windows | awk -v w="$1" -v h="$2" '$3 == w && $4 == h && $5 == "True" {f=1} END {exit !f}'; }

# The kiv window of WIDTH x HEIGHT under sway: sets SX SY SFOCUSED SSHELL SURGENT and STOP
# (yes when it is the topmost of kiv's windows); fails when there is none.
e2e_sway_window()
{
  local line
  line=$(e2e_sway_windows | awk -v w="$1" -v h="$2" '$3 == w && $4 == h && $5 == "True"' | tail -n1)
  [ -n "$line" ] || e2e_fail "no ${1}x${2} window of kiv under sway: $(e2e_sway_windows)"
  read -r SX SY _ _ _ SFOCUSED SSHELL SURGENT _ <<<"$line"
  STOP=no
  [ "$(e2e_sway_windows | awk '$5 == "True"' | tail -n1)" = "$line" ] && STOP=yes
  return 0
}

# Fails unless the window of WIDTH x HEIGHT is centred (within a pixel) in sway's usable area
# (the output less waybar).
e2e_expect_sway_centred()
{
  local what=$1 w=$2 h=$3 ax ay aw ah want_x want_y
  e2e_sway_window "$w" "$h"
  read -r ax ay aw ah < <(e2e_swaymsg -t get_workspaces | "$E2E_PY" -c '
import json, sys
r = [w for w in json.load(sys.stdin) if w["focused"]][0]["rect"]
print(r["x"], r["y"], r["width"], r["height"])')
  want_x=$((ax + (aw - w) / 2)) want_y=$((ay + (ah - h) / 2))
  if [ $((SX - want_x)) -lt -1 ] || [ $((SX - want_x)) -gt 1 ] ||
    [ $((SY - want_y)) -lt -1 ] || [ $((SY - want_y)) -gt 1 ]; then
    e2e_fail "$what is at $SX,$SY; centred in ${aw}x${ah}+$ax+$ay it would be at $want_x,$want_y"
  fi
  e2e_log "$what at $SX,$SY, centred in ${aw}x${ah}+$ax+$ay ($SSHELL)"
}

# sway's container id of the kiv window of WIDTH x HEIGHT.
e2e_sway_con_id()
{
  e2e_sway_windows | awk -v w="$1" -v h="$2" '$3 == w && $4 == h { print $9; exit }'
}

# Ends sway and what it started (waybar leaves its process group), and waits until the
# tray's watcher has left the bus: a dying one would hold up the next program that asks it.
e2e_stop_sway()
{
  local entry pid
  for entry in "${E2E_STARTED[@]}"; do
    [ "${entry#*:}" = sway ] && e2e_stop_pid "${entry%%:*}"
  done
  for pid in $(pgrep -u "$E2E_USER" -x waybar); do
    tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "KIV_E2E_TAG=$E2E_TMP" && e2e_stop_pid "$pid"
  done
  e2e_until 10 e2e_no_sni_watcher || e2e_fail "the StatusNotifierWatcher is still on the bus after sway ended"
  unset SWAYSOCK WAYLAND_DISPLAY DISPLAY
  rm -f "$E2E_USER_RUN"/sway-ipc.*.sock "$E2E_USER_RUN"/wayland-* "$E2E_USER_RUN/sway-display"
}

e2e_no_sni_watcher()
{
  e2e_as_user gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner org.kde.StatusNotifierWatcher | grep -q false
}
