# SPDX-FileCopyrightText: 2026 The kiv developers
# SPDX-License-Identifier: GPL-3.0-or-later
# The X11 desktop: the server, the window manager, the tray host, the session's buses, the
# notification server; windows, input and screenshots. Sourced by lib.sh; uses its harness
# (e2e_spawn, e2e_until, e2e_fail ...).
# shellcheck shell=bash
# Its variables and arguments are its callers': they are not unused.
# shellcheck disable=SC2034,SC2120

# ---- the desktop --------------------------------------------------------------------------

# Starts the desktop a test runs on, after e2e_init (done here when the script has not):
#   e2e_desktop x11 [tray] [atspi] [sound|sound-long] [notify]
#       Xvfb and openbox, then trayer's XEmbed tray, a D-Bus session with the accessibility
#       bus, PulseAudio recording its null sink (at a long sink latency: sound-long), dunst
#       as the notification server (dbus-monitor checked too: e2e_watch_notifications)
#   e2e_desktop sway      a plain user (E2E_USER) with its own D-Bus session and AT-SPI,
#                         running sway (headless, XWayland) with waybar's tray
#   e2e_desktop user      the same user and buses, the compositor left to the test
#                         (e2e_start_sway)
#   e2e_desktop none      nothing yet
# Every tool the desktop needs is checked first; the missing ones are named together.
e2e_desktop()
{
  [ -n "$E2E_TMP" ] || e2e_init
  local kind=$1 c words tools=() more
  shift
  case $kind in
  x11) words=$(e2e_tools_of x11) ;;
  sway) words="$(e2e_tools_of user) $(e2e_tools_of sway)" ;;
  user) words=$(e2e_tools_of user) ;;
  none) words="" ;;
  *) e2e_fail "e2e_desktop: no desktop \"$kind\"" ;;
  esac
  read -ra tools <<<"$words"
  for c in "$@"; do
    [ "$kind" = x11 ] || e2e_fail "e2e_desktop: $c goes with an x11 desktop"
    words=$(e2e_tools_of "$c") || e2e_fail "e2e_desktop: no component \"$c\""
    read -ra more <<<"$words"
    tools+=("${more[@]}")
  done
  [ ${#tools[@]} -eq 0 ] || e2e_need "${tools[@]}"
  case " $kind $* " in *" atspi "* | " sway "* | " user "*) e2e_need_pyatspi ;; esac
  case $kind in
  x11) e2e_start_x ;;
  sway | user)
    e2e_make_user
    e2e_user_dbus
    [ "$kind" = user ] || e2e_start_sway
    ;;
  esac
  for c in "$@"; do
    case $c in
    tray) e2e_start_tray ;;
    atspi) e2e_start_dbus ;;
    sound) e2e_start_pulse ;;
    sound-long) e2e_start_pulse long ;;
    notify) e2e_start_notify ;;
    esac
  done
}

# The programs a part of the desktop runs (fails for an unknown part).
e2e_tools_of()
{
  case $1 in
  x11) echo Xvfb openbox xdotool xwininfo xprop "$E2E_IMPORT" "$E2E_CONVERT" ;;
  tray) echo trayer ;;
  atspi) echo dbus-daemon dbus-send /usr/libexec/at-spi-bus-launcher ;;
  sound | sound-long) echo pulseaudio pactl parec sox ;;
  notify) echo dunst dunstctl dbus-send dbus-monitor ;;
  user) echo setpriv useradd userdel dbus-daemon dbus-send /usr/libexec/at-spi-bus-launcher ;;
  sway) echo sway waybar swaymsg gdbus grim xdotool "$E2E_CONVERT" ;;
  *) return 1 ;;
  esac
}

# Xvfb at 1280x800x24 on a free display, then openbox; exports DISPLAY. The number is taken
# from 100 up: sway's XWayland (wlroots) looks for one in 0-32 only, and the scripts run side
# by side would fill that range. Two servers that pick the same number: one ends, and the
# other number is tried.
e2e_start_x()
{
  local n xpid tries=0 up
  while :; do
    tries=$((tries + 1))
    [ "$tries" -le 40 ] || e2e_fail "Xvfb found no free display in 100-899 in 40 tries"
    n=$((100 + RANDOM % 800))
    [ -e "/tmp/.X$n-lock" ] && continue
    setsid Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp -noreset \
      </dev/null >>"$E2E_TMP/log/xvfb.log" 2>&1 &
    xpid=$!
    up=no
    for _ in $(seq 1 100); do
      # Ours when its lock names it (a server that won the number answers too).
      if DISPLAY=":$n" xwininfo -root >/dev/null 2>&1 &&
        [ "$(tr -d ' \n' <"/tmp/.X$n-lock" 2>/dev/null)" = "$xpid" ]; then
        up=yes
        break
      fi
      e2e_alive "$xpid" || break
      sleep 0.2
    done
    [ "$up" = yes ] && break
    e2e_alive "$xpid" && e2e_fail "Xvfb on :$n does not answer"
  done
  E2E_STARTED+=("$xpid:xvfb")
  export DISPLAY=":$n"
  e2e_alive "$xpid" || e2e_fail "Xvfb exited"
  e2e_spawn openbox openbox --sm-disable
  local wm=$E2E_LAST_PID
  e2e_until 15 e2e_wm_ready || e2e_fail "openbox did not start on $DISPLAY"
  e2e_alive "$wm" || e2e_fail "openbox exited"
  e2e_log "X server $DISPLAY with openbox"
}

e2e_wm_ready() { xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'; }

# The XEmbed tray host; E2E_TRAY_PANEL is its panel window.
e2e_start_tray()
{
  [ -n "${DISPLAY:-}" ] || e2e_fail "e2e_start_tray needs e2e_start_x first"
  local try pid
  # openbox now and then loses a window that maps, unmaps and maps again at once, as the
  # panel does while it sizes itself: the panel then stays unmanaged and reserves no room.
  # Start it again then, as a user would.
  for try in 1 2 3 4; do
    e2e_spawn trayer trayer --edge bottom --align right --widthtype request --height 24 \
      --SetDockType true --SetPartialStrut true --transparent false --tint 0x404040
    pid=$E2E_LAST_PID
    e2e_until 15 e2e_tray_owner || e2e_fail "trayer did not take the system tray selection"
    e2e_alive "$pid" || e2e_fail "trayer exited"
    e2e_until 10 e2e_find_tray_panel || e2e_fail "trayer's panel window was not found"
    E2E_TRAY_PANEL=$(e2e_find_tray_panel)
    # The window manager takes the panel's strut off the work area (programs centre in it).
    if e2e_until 3 e2e_workarea_reserved; then
      e2e_log "tray host trayer (panel $E2E_TRAY_PANEL)"
      return 0
    fi
    e2e_log "the panel of trayer was not managed (try $try): $(xprop -root _NET_WORKAREA)"
    e2e_stop_pid "$pid"
    e2e_until 5 e2e_no_tray_owner || true
  done
  e2e_fail "the window manager did not reserve the tray panel's strut ($(xprop -root _NET_WORKAREA); panel: $(xprop -id "$E2E_TRAY_PANEL" _NET_WM_STRUT_PARTIAL WM_STATE 2>&1 | paste -sd' '))"
}

e2e_no_tray_owner() { ! e2e_tray_owner; }

e2e_workarea_reserved()
{
  local h
  h=$(xprop -root _NET_WORKAREA | sed -n 's/.*= [0-9]*, [0-9]*, [0-9]*, \([0-9]*\).*/\1/p')
  [ -n "$h" ] && [ "$h" -lt 800 ]
}

# trayer's panel: WM_CLASS "panel", "trayer"; the icons are embedded below it.
e2e_find_tray_panel()
{
  local id
  for id in $(xdotool search --classname '^panel$' 2>/dev/null); do
    xprop -id "$id" WM_CLASS | grep -q '"panel", "trayer"' && { echo "$id"; return 0; }
  done
  return 1
}

e2e_tray_owner() { "$E2E_PY" "$E2E_LIB_DIR/x11.py" selection-owner _NET_SYSTEM_TRAY_S0 | grep -qv '^0x0$'; }

# A D-Bus session bus and the accessibility bus with its registry.
e2e_start_dbus()
{
  local sock="$E2E_TMP/run/bus"
  e2e_spawn dbus dbus-daemon --session --nofork --nopidfile --address="unix:path=$sock"
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$sock"
  e2e_until 10 dbus-send --session --dest=org.freedesktop.DBus --type=method_call --print-reply \
    /org/freedesktop/DBus org.freedesktop.DBus.GetId || e2e_fail "the D-Bus session did not start"
  e2e_spawn atspi /usr/libexec/at-spi-bus-launcher --launch-immediately
  e2e_until 15 dbus-send --session --dest=org.a11y.Bus --type=method_call --print-reply \
    /org/a11y/bus org.a11y.Bus.GetAddress || e2e_fail "the AT-SPI bus did not start"
  # The registry is started on the accessibility bus by the first client that asks.
  e2e_until 20 timeout 10 "$E2E_PY" "$E2E_LIB_DIR/atspi.py" ping ||
    e2e_fail "the AT-SPI registry does not answer"
  export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
  e2e_log "D-Bus session and AT-SPI"
}

# What is sent to the notification server, as the session bus carries it: dbus-monitor writes
# every call into $E2E_TMP/log/monitor.log.
e2e_watch_notifications()
{
  e2e_need dbus-monitor
  e2e_spawn monitor dbus-monitor --session \
    "type='method_call',interface='org.freedesktop.Notifications'"
  e2e_until 10 grep -q 'member=NameAcquired\|string' "$E2E_TMP/log/monitor.log" ||
    e2e_fail "dbus-monitor does not watch the session bus"
}

# dunst as the session's notification server (needs the D-Bus session, e2e_start_dbus).
e2e_start_notify()
{
  [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || e2e_fail "e2e_start_notify needs e2e_start_dbus first"
  mkdir -p "$XDG_CONFIG_HOME/dunst"
  cat >"$XDG_CONFIG_HOME/dunst/dunstrc" <<'CONF'
[global]
    font = DejaVu Sans 10
    origin = top-right
    offset = 10x40
    markup = full
[urgency_critical]
    timeout = 0
CONF
  e2e_spawn dunst dunst -config "$XDG_CONFIG_HOME/dunst/dunstrc"
  e2e_until 15 e2e_notify_server_is_dunst || e2e_fail "dunst did not take org.freedesktop.Notifications"
  e2e_log "dunst as the notification server"
}

e2e_notify_server_is_dunst()
{
  dbus-send --session --print-reply --dest=org.freedesktop.Notifications /org/freedesktop/Notifications \
    org.freedesktop.Notifications.GetServerInformation | grep -q '"dunst"'
}

# ---- windows and input --------------------------------------------------------------------

# Visible top-level windows of kiv, one "id x y width height type" line each; the type is
# the first _NET_WM_WINDOW_TYPE (UTILITY, DIALOG, ...) or POPUP for an override-redirect
# window (a pop-up menu).
e2e_windows()
{
  local id
  for id in $(xdotool search --onlyvisible --class '^kiv$' 2>/dev/null); do
    local X Y WIDTH HEIGHT info type rect
    # A window that went away since the search is not one of kiv's any more.
    rect=$(e2e_window_rect "$id") || continue
    read -r X Y WIDTH HEIGHT <<<"$rect"
    info=$(xwininfo -id "$id" 2>/dev/null) || continue
    if [ -n "${E2E_TRAY_PANEL:-}" ] && xwininfo -tree -id "$E2E_TRAY_PANEL" 2>/dev/null | grep -q "^ *$(printf '0x%x' "$id") "; then
      type=TRAYICON
    elif grep -q 'Override Redirect State: yes' <<<"$info"; then
      type=POPUP
    else
      type=$(xprop -id "$id" _NET_WM_WINDOW_TYPE 2>/dev/null | sed -n 's/^[^=]*= _NET_WM_WINDOW_TYPE_\([A-Z_]*\).*/\1/p')
    fi
    echo "$id $X $Y $WIDTH $HEIGHT ${type:-NONE}"
  done
}

# Waits for a visible kiv window of WIDTH x HEIGHT (client size) that stays shown for half a
# second (a load may show, hide and show it again at once); prints its id.
e2e_wait_window()
{
  local w=$1 h=$2 seconds=${3:-30} end id seen="" since=0
  end=$((SECONDS + seconds))
  while :; do
    id=$(e2e_windows | awk -v w="$w" -v h="$h" '$4 == w && $5 == h && $6 != "DIALOG" && $6 != "POPUP" {print $1; exit}')
    if [ -n "$id" ] && [ "$id" = "$seen" ]; then
      [ $(($(date +%s%N) - since)) -ge 500000000 ] && { echo "$id"; return 0; }
    elif [ -n "$id" ]; then
      seen=$id
      since=$(date +%s%N)
    else
      seen=""
    fi
    [ "$SECONDS" -lt "$end" ] || e2e_fail "no ${w}x${h} window of kiv appeared within ${seconds}s"
    e2e_alive "$E2E_KIV_PID" || e2e_fail "kiv ended while a ${w}x${h} window was awaited; stderr: $(e2e_kiv_stderr)"
    sleep 0.1
  done
}

# Waits until no visible kiv window of WIDTH x HEIGHT is left.
e2e_wait_window_gone()
{
  local w=$1 h=$2 seconds=${3:-10}
  e2e_until "$seconds" e2e_no_window "$w" "$h" || e2e_fail "the ${w}x${h} window of kiv is still shown"
}

e2e_no_window() { ! e2e_windows | awk -v w="$1" -v h="$2" '$4 == w && $5 == h && $6 != "DIALOG" {f=1} END {exit !f}'; }

# Waits at most SECONDS for a window of kiv of TYPE (DIALOG, POPUP), called WHAT in the
# failure; prints its "id x y width height". Fails at once when kiv ends meanwhile.
e2e_wait_window_of_type()
{
  local type=$1 what=$2 seconds=$3 end line
  end=$((SECONDS + seconds))
  while :; do
    line=$(e2e_windows | awk -v t="$type" '$6 == t {print $1, $2, $3, $4, $5; exit}')
    [ -n "$line" ] && { echo "$line"; return 0; }
    [ "$SECONDS" -lt "$end" ] || e2e_fail "no $what of kiv appeared within ${seconds}s"
    e2e_alive "$E2E_KIV_PID" || e2e_fail "kiv ended while a $what was awaited; stderr: $(e2e_kiv_stderr)"
    sleep 0.1
  done
}

# Waits for a message box of kiv; prints its id.
e2e_wait_dialog()
{
  local line
  # The failure was told in the subshell; end here too, even where errexit is off.
  line=$(e2e_wait_window_of_type DIALOG "message box" "${1:-15}") || exit 1
  echo "${line%% *}"
}

e2e_no_dialog() { ! e2e_windows | awk '$6 == "DIALOG" {f=1} END {exit !f}'; }

# Answers the message box with a key, as a user would (Return for OK, Escape for Cancel),
# after checking that it shows TEXT (a fixed string, when given).
e2e_answer_dialog()
{
  local key=$1 text=${2:-} id shown
  id=$(e2e_wait_dialog)
  if [ -n "$text" ]; then
    shown=$(e2e_atspi_texts dialog)
    grep -qF -- "$text" <<<"$shown" || e2e_fail "the message box does not say \"$text\"; it shows: $shown"
  fi
  e2e_activate_dialog "$id"
  xdotool key --clearmodifiers "$key"
  e2e_until 10 e2e_no_dialog || e2e_fail "the message box did not close on $key"
}

# Activates the message box ID and waits until one of its buttons holds the focus, so that
# a key goes to it.
e2e_activate_dialog()
{
  local WX WY WW WH
  xdotool windowactivate --sync "$1" >/dev/null 2>&1 || true
  e2e_geometry "$1"
  e2e_until 5 e2e_atspi has focused "push button" "*" "${WW}x${WH}" ||
    e2e_fail "no button of the message box has the focus"
}

# Prints "X Y WIDTH HEIGHT" of window ID as xdotool measures it (COMMAND... before xdotool
# runs it as another user, say); status 1 and nothing printed when there is no such window
# (any more) or xdotool says something else.
e2e_window_rect()
{
  local id=$1 out key value x="" y="" w="" h=""
  shift
  out=$("$@" xdotool getwindowgeometry --shell "$id" 2>/dev/null) || return 1
  while IFS='=' read -r key value; do
    [[ $value =~ ^-?[0-9]+$ ]] || continue
    case $key in
    X) x=$value ;;
    Y) y=$value ;;
    WIDTH) w=$value ;;
    HEIGHT) h=$value ;;
    esac
  done <<<"$out"
  [ -n "$x" ] && [ -n "$y" ] && [ -n "$w" ] && [ -n "$h" ] || return 1
  echo "$x $y $w $h"
}

# What became of the program, for a failure: whether its process still runs.
e2e_kiv_state()
{
  if [ -z "$E2E_KIV_PID" ]; then
    echo "no kiv was started"
  elif e2e_alive "$E2E_KIV_PID"; then
    echo "kiv's pid $E2E_KIV_PID is alive"
  else
    echo "kiv's pid $E2E_KIV_PID is gone"
  fi
}

# Fails saying that window ID of kiv went away while WHAT was done with it, and what is left.
e2e_window_vanished()
{
  local id=$1 what=$2 left
  left=$(e2e_windows 2>/dev/null | paste -sd';')
  e2e_fail "the kiv window $(printf '0x%x' "$id") vanished while $what; $(e2e_kiv_state); kiv's visible windows now (id x y width height type): ${left:-none}"
}

# Prints PROPERTY of window ID as xprop reads it; fails, saying so, when the window is gone
# or xprop says something else.
e2e_xprop()
{
  local id=$1 prop=$2 out
  out=$(xprop -id "$id" "$prop" 2>&1) || {
    e2e_window_rect "$id" >/dev/null || e2e_window_vanished "$id" "reading its $prop"
    e2e_fail "xprop could not read $prop of window $(printf '0x%x' "$id"): $out"
  }
  printf '%s\n' "$out"
}

# Geometry of a window: sets WX WY WW WH; fails, saying so, when the window is gone.
e2e_geometry()
{
  local rect
  rect=$(e2e_window_rect "$1") || e2e_window_vanished "$1" "measuring it"
  read -r WX WY WW WH <<<"$rect"
}

# Clicks at X Y pixels relative to a window's client area (button 1 unless given).
e2e_click()
{
  local id=$1 x=$2 y=$3 button=${4:-1} out
  # The pause lets the pointer's arrival be seen before the press, as a hand makes it.
  out=$(xdotool mousemove --window "$id" "$x" "$y" sleep 0.05 click "$button" 2>&1) || {
    e2e_window_rect "$id" >/dev/null || e2e_window_vanished "$id" "clicking at $x,$y in it"
    e2e_fail "xdotool could not click at $x,$y in window $(printf '0x%x' "$id"): $out"
  }
}

e2e_key() { xdotool key --clearmodifiers "$@"; }
e2e_type() { xdotool type --clearmodifiers --delay 40 -- "$1"; }

# ---- the tray -----------------------------------------------------------------------------

# The tray icons of kiv embedded in trayer: one "id x y width height" line each (absolute).
e2e_tray_icons()
{
  xwininfo -tree -id "$E2E_TRAY_PANEL" 2>/dev/null |
    awk '/\("kiv" "kiv"\)/ { for (i = 1; i <= NF; i++) if ($i ~ /^[0-9]+x[0-9]+\+/) g = $i;
                              n = split(g, a, /[x+]/); print $1, $(NF) , a[1], a[2] }' |
    while read -r id abs w h; do
      IFS=+ read -r _ ax ay <<<"$abs"
      echo "$id $ax $ay $w $h"
    done
}

e2e_tray_icon_count() { e2e_tray_icons | wc -l; }

# ---- screenshots --------------------------------------------------------------------------

# Saves a window as NAME.png under KIV_SCREENSHOT_DIR (when set): cropped to the window,
# stripped, 8-bit palette. SETTLE seconds (default 0.3) let the last input paint first.
e2e_screenshot()
{
  local id=$1 name=$2 settle=${3:-0.3}
  [ -n "${KIV_SCREENSHOT_DIR:-}" ] || return 0
  mkdir -p "$KIV_SCREENSHOT_DIR"
  sleep "$settle"
  "$E2E_IMPORT" -window "$id" "$E2E_TMP/shot.png" 2>>"$E2E_TMP/log/import.log" ||
    e2e_fail "could not take a screenshot of window $id"
  "$E2E_CONVERT" "$E2E_TMP/shot.png" -strip -colors 128 "PNG8:$KIV_SCREENSHOT_DIR/$name.png" ||
    e2e_fail "could not convert the screenshot $name"
  e2e_log "screenshot $KIV_SCREENSHOT_DIR/$name.png"
}

# ---- stacking and focus, as the window manager tells them on the root window --------------

# A window id as xdotool prints it (decimal) in the hex form of the root window's lists.
e2e_hex() { printf '0x%x' "$1"; }
# The managed windows from bottom to top, one hex id a line.
e2e_stacking() { xprop -root _NET_CLIENT_LIST_STACKING | sed -n 's/.*# //p' | tr -d ' ' | tr ',' '\n'; }
# A window's place in that order (1 the bottom); empty when the window manager has it not.
e2e_stack_pos() { e2e_stacking | grep -nxF "$(e2e_hex "$1")" | cut -d: -f1; }
# Window A is above window B in the stacking order.
e2e_above()
{
  local a b
  a=$(e2e_stack_pos "$1") b=$(e2e_stack_pos "$2")
  [ -n "$a" ] && [ -n "$b" ] && [ "$a" -gt "$b" ]
}
# The active window's hex id.
e2e_active_window() { xprop -root _NET_ACTIVE_WINDOW | sed -n 's/.*# \(0x[0-9a-f]*\).*/\1/p'; }
e2e_is_active() { [ "$(e2e_active_window)" = "$(e2e_hex "$1")" ]; }
# Window A is above window B and active.
e2e_in_front() { e2e_above "$1" "$2" && e2e_is_active "$1"; }
# The stacking order and the active window, for a message.
e2e_stack_state() { printf 'stacking %s; active %s' "$(e2e_stacking | paste -sd' ')" "$(e2e_active_window)"; }

# Another application to type into: xev, which prints every key it receives; E2E_XEV is its
# window's id.
e2e_start_xev()
{
  e2e_need xev
  xev -name "typing here" >"$E2E_TMP/xev.out" 2>/dev/null &
  E2E_STARTED+=("$!:xev")
  e2e_until 10 xdotool search --name "^typing here$" || e2e_fail "xev did not open its window"
  E2E_XEV=$(xdotool search --name "^typing here$" | head -n1)
}
# How many keys xev has received so far.
e2e_xev_keys() { grep -c '^KeyPress event' "$E2E_TMP/xev.out" || true; }
