# SPDX-FileCopyrightText: 2026 The kiv developers
# SPDX-License-Identifier: GPL-3.0-or-later
# End-to-end harness: the built kiv in a fresh program folder on a real X server, driven
# with real input. Source it from a test script, then call e2e_init first.
#
#   . "$(dirname "$0")/lib.sh"
#   e2e_init
#   e2e_start_x; e2e_start_tray; e2e_start_dbus; e2e_start_pulse
#   e2e_folder "$E2E_TMP/prog"
#   e2e_run_kiv "$E2E_TMP/prog" '2030-05-15 08:59:50'
#   main=$(e2e_wait_window 729 441)
#
# Everything started here runs in its own session and is stopped by the exit trap, in
# reverse order. A component that does not come up fails the test (never a skip).
# Functions that print a value (window ids, texts) are meant for `x=$(...)`; their failure
# ends the script through errexit.

set -euo pipefail

E2E_LIB_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# The system interpreter: Debian's pyatspi lives there, not in a user's Python.
E2E_PY=/usr/bin/python3
E2E_CONVERT=/usr/bin/convert
E2E_IMPORT=/usr/bin/import
E2E_STARTED=()
E2E_TMP=""
E2E_KIV_PID=""
E2E_KIV_STATUS=""
E2E_FOLDERS=()
# Commands the cleanup runs first, before anything is stopped or deleted (e2e_on_cleanup).
E2E_CLEANUP_HOOKS=()
E2E_REC_RATE=44100

e2e_log() { printf 'e2e %s: %s\n' "$(date +%T)" "$*" >&2; }

# Prints a clear message and ends the test with status 1 (the exit trap cleans up).
e2e_fail()
{
  printf '\nE2E FAILED (%s): %s\n' "${E2E_NAME:-e2e}" "$*" >&2
  e2e_diagnostics
  exit 1
}

e2e_diagnostics()
{
  [ -n "$E2E_TMP" ] && [ -d "$E2E_TMP" ] || return 0
  local f
  for f in "$E2E_TMP"/log/*.log; do
    [ -s "$f" ] || continue
    printf -- '--- %s (last lines) ---\n' "$(basename "$f")" >&2
    tail -n 15 "$f" >&2
  done
  if [ -s "$E2E_TMP/kiv.err" ]; then
    printf -- '--- standard error of kiv (last lines) ---\n' >&2
    tail -n 15 "$E2E_TMP/kiv.err" >&2
  fi
  if [ -n "${DISPLAY:-}" ] && command -v xwininfo >/dev/null; then
    printf -- '--- windows of kiv (id, name, geometry, map state) ---\n' >&2
    local w
    for w in $(xwininfo -root -tree 2>/dev/null | awk '/\("kiv" "kiv"\)/ {print $1}'); do
      printf '%s %s\n' "$(xwininfo -id "$w" 2>/dev/null | sed -n 's/.*Window id: //p')" \
        "$(xwininfo -id "$w" 2>/dev/null | sed -n 's/ *Map State: //p; s/ *-geometry //p' | paste -sd' ')" >&2
    done
  fi
  if [ -n "${KIV_SCREENSHOT_DIR:-}" ] && [ -n "${DISPLAY:-}" ]; then
    mkdir -p "$KIV_SCREENSHOT_DIR"
    "$E2E_IMPORT" -window root "$KIV_SCREENSHOT_DIR/failed-${E2E_NAME:-e2e}.png" 2>/dev/null || true
  fi
}

# Fails, naming every missing one, unless each TOOL (a command, or an absolute path to an
# executable) is there. The tests install nothing: the packages come from the project's script.
e2e_need()
{
  local t missing=()
  for t in "$@"; do
    case $t in
    /*) [ -x "$t" ] || missing+=("$t") ;;
    *) command -v "$t" >/dev/null 2>&1 || missing+=("$t") ;;
    esac
  done
  [ ${#missing[@]} -eq 0 ] ||
    e2e_fail "missing: ${missing[*]} (install the test packages: make deps-test, or tools/install-deps.sh test)"
}

# Fails unless the system interpreter has pyatspi (python3-pyatspi).
e2e_need_pyatspi()
{
  "$E2E_PY" -c 'import pyatspi' 2>/dev/null ||
    e2e_fail "missing: python3-pyatspi (install the test packages: make deps-test, or tools/install-deps.sh test)"
}

# A temp dir under /tmp, a private HOME and XDG_RUNTIME_DIR, and the cleanup trap.
e2e_init()
{
  : "${KIV_BUILD_DIR:?KIV_BUILD_DIR must name the build directory}"
  : "${KIV_SOURCE_DIR:?KIV_SOURCE_DIR must name the source directory}"
  E2E_NAME=$(basename "$0" .sh)
  [ -x "$KIV_BUILD_DIR/program/kiv" ] || e2e_fail "no built program at $KIV_BUILD_DIR/program/kiv"
  [ -x "$KIV_BUILD_DIR/tools/kivdb" ] || e2e_fail "no built kivdb at $KIV_BUILD_DIR/tools/kivdb"
  E2E_TMP=$(mktemp -d /tmp/kiv-e2e.XXXXXX)
  trap e2e_cleanup EXIT
  trap 'exit 130' INT TERM HUP
  e2e_need sqlite3 setsid timeout faketime "$E2E_PY"
  mkdir -p "$E2E_TMP/log" "$E2E_TMP/home" "$E2E_TMP/run"
  chmod 700 "$E2E_TMP/run"
  export HOME="$E2E_TMP/home" XDG_RUNTIME_DIR="$E2E_TMP/run"
  export XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache" XDG_DATA_HOME="$HOME/.local/share"
  # Marks every process started from here, so that the cleanup finds stragglers too.
  export KIV_E2E_TAG="$E2E_TMP"
  unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS PULSE_SERVER AT_SPI_BUS_ADDRESS \
    QT_ACCESSIBILITY SESSION_MANAGER
  export QT_QPA_PLATFORM=xcb
  export LC_ALL=C.UTF-8 LANG=C.UTF-8
}

# Starts a command in its own session; its pid (also its process group) is in E2E_LAST_PID.
e2e_spawn()
{
  local name=$1
  shift
  setsid "$@" </dev/null >>"$E2E_TMP/log/$name.log" 2>&1 &
  E2E_LAST_PID=$!
  E2E_STARTED+=("$E2E_LAST_PID:$name")
}

e2e_stop_pid()
{
  local pid=$1 i
  kill -0 "$pid" 2>/dev/null || kill -0 -- "-$pid" 2>/dev/null || return 0
  kill -TERM -- "-$pid" 2>/dev/null || kill -TERM "$pid" 2>/dev/null || true
  for i in $(seq 50); do
    kill -0 -- "-$pid" 2>/dev/null || kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL -- "-$pid" 2>/dev/null || true
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

# Processes whose environment carries this test's tag (started by it, directly or not).
e2e_tagged_pids()
{
  local d pid
  for d in /proc/[0-9]*; do
    pid=${d#/proc/}
    [ "$pid" = "$$" ] || [ "$pid" = "$BASHPID" ] && continue
    { tr '\0' '\n' <"$d/environ"; } 2>/dev/null | grep -qxF "KIV_E2E_TAG=$E2E_TMP" && echo "$pid"
  done
  return 0
}

e2e_cleanup()
{
  local rc=$? i pid
  set +e
  trap - EXIT INT TERM HUP
  for ((i = ${#E2E_CLEANUP_HOOKS[@]} - 1; i >= 0; i--)); do
    eval "${E2E_CLEANUP_HOOKS[i]}"
  done
  for ((i = ${#E2E_STARTED[@]} - 1; i >= 0; i--)); do
    e2e_stop_pid "${E2E_STARTED[i]%%:*}"
  done
  e2e_remove_instance_sockets
  if [ -n "$E2E_TMP" ]; then
    for pid in $(e2e_tagged_pids); do
      [ "$pid" = "$$" ] && continue
      kill -KILL "$pid" 2>/dev/null
    done
    [ -n "${KIV_E2E_KEEP:-}" ] && e2e_log "kept $E2E_TMP" || rm -rf "$E2E_TMP"
  fi
  exit "$rc"
}

# Runs COMMAND (a shell string) when the test ends, before its processes are stopped and its
# folders deleted: for undoing what would stop the deletion (an immutable file, say).
e2e_on_cleanup() { E2E_CLEANUP_HOOKS+=("$1"); }

# The single-instance socket of FOLDER's program for this user, as the program names it.
e2e_instance_socket()
{
  "$KIV_BUILD_DIR/tools/kivdb" instance-name "$1" || e2e_fail "kivdb could not name the socket of $1"
}

# "&Exit" ends kiv at once, leaving its single-instance socket; remove those of this test's
# folders.
e2e_remove_instance_sockets()
{
  local folder sock
  for folder in "${E2E_FOLDERS[@]}"; do
    sock=$("$KIV_BUILD_DIR/tools/kivdb" instance-name "$folder") || continue
    [ -S "$sock" ] && rm -f "$sock"
  done
  return 0
}

# Waits until COMMAND succeeds, at most SECONDS; returns 1 on time-out.
e2e_until()
{
  local seconds=$1 end
  shift
  end=$((SECONDS + seconds))
  until "$@" >/dev/null 2>&1; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.1
  done
}

e2e_alive() { kill -0 "$1" 2>/dev/null; }

# ---- the desktop --------------------------------------------------------------------------

# Starts the desktop a test runs on, after e2e_init (done here when the script has not):
#   e2e_desktop x11 [tray] [atspi] [sound|sound-long] [notify]
#       Xvfb and openbox, then trayer's XEmbed tray, a D-Bus session with the accessibility
#       bus, PulseAudio recording its null sink (at a long sink latency: sound-long), dunst
#       as the notification server
#   e2e_desktop sway      a plain user (E2E_USER) with its own D-Bus session and AT-SPI,
#                         running sway (headless, XWayland) with waybar's tray
#   e2e_desktop user      the same user and buses, the compositor left to the test
#                         (e2e_start_sway)
#   e2e_desktop none      nothing yet
# Every tool the desktop needs is checked first; the missing ones are named together.
e2e_desktop()
{
  [ -n "$E2E_TMP" ] || e2e_init
  local kind=$1 c tools=()
  shift
  case $kind in
  x11) tools+=($(e2e_tools_of x11)) ;;
  sway) tools+=($(e2e_tools_of user) $(e2e_tools_of sway)) ;;
  user) tools+=($(e2e_tools_of user)) ;;
  none) ;;
  *) e2e_fail "e2e_desktop: no desktop \"$kind\"" ;;
  esac
  for c in "$@"; do
    [ "$kind" = x11 ] || e2e_fail "e2e_desktop: $c goes with an x11 desktop"
    tools+=($(e2e_tools_of "$c")) || e2e_fail "e2e_desktop: no component \"$c\""
  done
  [ ${#tools[@]} -eq 0 ] || e2e_need "${tools[@]}"
  case " $kind $* " in *" atspi "* | " sway "* | " user "*) e2e_need_pyatspi ;; esac
  case $kind in
  x11) e2e_start_x ;;
  sway | user)
    e2e_make_user kive2e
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
  notify) echo dunst dunstctl dbus-send ;;
  user) echo setpriv useradd userdel dbus-daemon dbus-send /usr/libexec/at-spi-bus-launcher ;;
  sway) echo sway waybar swaymsg gdbus grim xdotool "$E2E_CONVERT" ;;
  *) return 1 ;;
  esac
}

# Xvfb at 1280x800x24 on a free display, then openbox; exports DISPLAY.
e2e_start_x()
{
  local dfile="$E2E_TMP/display" n
  : >"$dfile"
  setsid Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset \
    3>"$dfile" </dev/null >>"$E2E_TMP/log/xvfb.log" 2>&1 &
  E2E_STARTED+=("$!:xvfb")
  local xpid=$!
  e2e_until 20 grep -q '^[0-9]' "$dfile" || e2e_fail "Xvfb did not start (no display number)"
  n=$(head -n1 "$dfile")
  export DISPLAY=":$n"
  e2e_until 10 xwininfo -root || e2e_fail "Xvfb on $DISPLAY does not answer"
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

# PulseAudio with a null sink; its monitor is recorded into $E2E_REC (raw s16le mono). The
# recorder asks for 20 ms, which keeps the sink at a short latency; with "long" it leaves the
# latency to the server, and the sink renders far ahead as a hardware sink may.
e2e_start_pulse()
{
  local latency=(--latency-msec=20)
  [ "${1:-}" != long ] || latency=()
  mkdir -p "$XDG_RUNTIME_DIR/pulse"
  # As root it warns that it is not meant to run as root; it works all the same.
  e2e_spawn pulse pulseaudio -n --daemonize=no --use-pid-file=no --exit-idle-time=-1 \
    --disallow-exit --log-target=stderr \
    -L "module-native-protocol-unix auth-anonymous=1 socket=$XDG_RUNTIME_DIR/pulse/native" \
    -L "module-null-sink sink_name=kiv_e2e rate=$E2E_REC_RATE channels=2" \
    -L "module-always-sink"
  local pid=$E2E_LAST_PID
  e2e_until 15 pactl info || e2e_fail "PulseAudio did not start"
  e2e_alive "$pid" || e2e_fail "PulseAudio exited"
  pactl set-default-sink kiv_e2e || e2e_fail "PulseAudio has no null sink"
  E2E_REC="$E2E_TMP/record.raw"
  : >"$E2E_REC"
  setsid parec -d kiv_e2e.monitor --raw --format=s16le --rate="$E2E_REC_RATE" --channels=1 \
    "${latency[@]}" </dev/null >"$E2E_REC" 2>>"$E2E_TMP/log/parec.log" &
  E2E_STARTED+=("$!:parec")
  local rpid=$!
  e2e_until 10 test -s "$E2E_REC" || e2e_fail "parec records nothing from the null sink"
  e2e_alive "$rpid" || e2e_fail "parec exited"
  e2e_log "PulseAudio with null sink, recording"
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

# Seconds recorded so far: a mark to cut the recording at.
e2e_rec_mark()
{
  local bytes
  bytes=$(stat -c %s "$E2E_REC")
  "$E2E_PY" -c "print(round($bytes / (2 * $E2E_REC_RATE), 3))"
}

# Sound analysis of the recording (see sound.py): e2e_sound SUBCOMMAND ARGS...
e2e_sound() { "$E2E_PY" "$E2E_LIB_DIR/sound.py" --rate "$E2E_REC_RATE" "$@"; }

# Fails unless the LENGTH seconds recorded from START sound more like FOLDER's bell WANT
# ("Bell 2", say) than like any other of its bells.
e2e_expect_bell()
{
  local start=$1 length=$2 folder=$3 want=$4 scores
  scores=$(e2e_sound match "$E2E_REC" "$start" "$length" "$folder"/Bell\ [1-4].wav)
  e2e_log "likeness to the bells: $(paste -sd';' <<<"$scores")"
  [ "$(head -n1 <<<"$scores" | cut -d' ' -f2-)" = "$want.wav" ] ||
    e2e_fail "the ring${5:+ $5} does not sound like \"$want.wav\" most: $scores"
}

# ---- the program --------------------------------------------------------------------------

# A fresh program folder: the executable, a new kiv.mdb, bell.txt and the bells.
e2e_folder()
{
  local dir=$1
  [ ! -e "$dir/kiv.mdb" ] || e2e_fail "e2e_folder: $dir already holds a kiv.mdb"
  bash "$KIV_SOURCE_DIR/tools/prepare-folder.sh" "$KIV_BUILD_DIR" "$dir" >>"$E2E_TMP/log/folder.log" 2>&1 ||
    e2e_fail "tools/prepare-folder.sh could not prepare $dir"
  [ -f "$dir/kiv.mdb" ] && [ -x "$dir/kiv" ] || e2e_fail "prepared folder $dir lacks kiv or kiv.mdb"
  E2E_FOLDERS+=("$(cd "$dir" && pwd -P)")
}

# sqlite3 on a folder's database.
e2e_sql() { sqlite3 -batch "$1/kiv.mdb" "$2"; }

# Starts FOLDER/kiv (from another working directory), under faketime when TIME is given
# ('YYYY-MM-DD HH:MM:SS', then running on from there). Pid in E2E_KIV_PID.
e2e_run_kiv()
{
  local folder=$1 time=${2:-}
  mkdir -p "$E2E_TMP/cwd"
  : >"$E2E_TMP/log/kiv.log"
  : >"$E2E_TMP/kiv.err"
  if [ -n "$time" ]; then
    (cd "$E2E_TMP/cwd" && FAKETIME_DONT_FAKE_MONOTONIC=1 exec setsid faketime "$time" "$folder/kiv") \
      </dev/null >>"$E2E_TMP/log/kiv.log" 2>"$E2E_TMP/kiv.err" &
  else
    (cd "$E2E_TMP/cwd" && exec setsid "$folder/kiv") \
      </dev/null >>"$E2E_TMP/log/kiv.log" 2>"$E2E_TMP/kiv.err" &
  fi
  E2E_KIV_PID=$!
  E2E_KIV_STATUS=""
  E2E_STARTED+=("$E2E_KIV_PID:kiv")
  e2e_log "started kiv${time:+ at $time} (pid $E2E_KIV_PID)"
}

# The program's standard error so far.
e2e_kiv_stderr() { cat "$E2E_TMP/kiv.err"; }

# Waits at most SECONDS for kiv to end; its status in E2E_KIV_STATUS. Returns 1 on time-out.
e2e_wait_exit()
{
  local seconds=${1:-10}
  e2e_until "$seconds" e2e_not_alive "$E2E_KIV_PID" || return 1
  E2E_KIV_STATUS=0
  wait "$E2E_KIV_PID" || E2E_KIV_STATUS=$?
  return 0
}

e2e_not_alive() { ! kill -0 "$1" 2>/dev/null; }

# The processes running FOLDER's kiv, one pid a line.
e2e_kiv_processes()
{
  local d
  for d in /proc/[0-9]*; do
    [ "$(readlink "$d/exe" 2>/dev/null)" = "$1/kiv" ] && echo "${d#/proc/}"
  done
  return 0
}

e2e_expect_running()
{
  e2e_alive "$E2E_KIV_PID" || {
    wait "$E2E_KIV_PID"
    e2e_fail "kiv ended unexpectedly (status $?) ${1:-}; stderr: $(e2e_kiv_stderr)"
  }
}

# ---- windows and input --------------------------------------------------------------------

# Visible top-level windows of kiv, one "id x y width height type" line each; the type is
# the first _NET_WM_WINDOW_TYPE (UTILITY, DIALOG, ...) or POPUP for an override-redirect
# window (a pop-up menu).
e2e_windows()
{
  local id
  for id in $(xdotool search --onlyvisible --class '^kiv$' 2>/dev/null); do
    local WINDOW X Y WIDTH HEIGHT SCREEN info type
    eval "$(xdotool getwindowgeometry --shell "$id" 2>/dev/null)" || continue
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

# Geometry of a window: sets WX WY WW WH.
e2e_geometry()
{
  local WINDOW X Y WIDTH HEIGHT SCREEN
  eval "$(xdotool getwindowgeometry --shell "$1")"
  WX=$X WY=$Y WW=$WIDTH WH=$HEIGHT
}

# Clicks at X Y pixels relative to a window's client area (button 1 unless given).
e2e_click()
{
  local id=$1 x=$2 y=$3 button=${4:-1}
  # The pause lets the pointer's arrival be seen before the press, as a hand makes it.
  xdotool mousemove --window "$id" "$x" "$y" sleep 0.05 click "$button"
}

e2e_key() { xdotool key --clearmodifiers "$@"; }
e2e_type() { xdotool type --clearmodifiers --delay 40 -- "$1"; }

# ---- accessibility ------------------------------------------------------------------------

# The accessible tree of kiv's windows (see atspi.py for the format).
e2e_atspi() { timeout 20 "$E2E_PY" "$E2E_LIB_DIR/atspi.py" "$@"; }

# Every name and text shown in kiv's windows, or in the message box ("dialog").
e2e_atspi_texts() { e2e_atspi texts "$@"; }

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

# ---- fixtures -----------------------------------------------------------------------------

# One line of the fault suite's closing table: FAULT SURVIVED(yes/no) ROWS_LOST.
e2e_fault()
{
  printf 'fault: %s\t%s\t%s\n' "$1" "$2" "$3" >&2
  [ -n "${KIV_FAULT_LOG:-}" ] || return 0
  mkdir -p "$(dirname "$KIV_FAULT_LOG")"
  printf '%s\t%s\t%s\n' "$1" "$2" "$3" >>"$KIV_FAULT_LOG"
}

e2e_sq() { local v=$1; printf "'%s'" "${v//\'/\'\'}"; }

# Adds a task row: FOLDER ID DESC GRADE ALARM [DATE TIME] [SNOOZE]; DATE and TIME "" give Null.
e2e_add_task()
{
  local folder=$1 id=$2 desc=$3 grade=$4 alarm=$5 date=${6:-} time=${7:-} snooze=${8:-0}
  local d=NULL t=NULL
  [ -n "$date" ] && d=$(e2e_sq "$date")
  [ -n "$time" ] && t=$(e2e_sq "$time")
  e2e_sql "$folder" "insert into kiv_master (t_id, t_desc, t_grade, t_alarm, t_date, t_time, t_snooze)
    values ($(e2e_sq "$id"), $(e2e_sq "$desc"), $(e2e_sq "$grade"), $(e2e_sq "$alarm"), $d, $t, $(e2e_sq "$snooze"))" ||
    e2e_fail "could not add the fixture task $id"
}

# ---- common user steps --------------------------------------------------------------------

# Every showing control of kiv has an accessible name a screen reader can speak.
e2e_check_names()
{
  local unnamed
  unnamed=$(e2e_atspi unnamed) || e2e_fail "could not read the accessible tree ($1)"
  [ -z "$unnamed" ] || e2e_fail "$1: controls without an accessible name: $unnamed"
}

# Waits for a pop-up menu of kiv; prints "id x y width height". (Qt keeps pop-ups out of
# the accessible tree, so the menu is found as an X window and driven with its mnemonics.)
e2e_wait_menu() { e2e_wait_window_of_type POPUP "pop-up menu" "${1:-10}"; }

e2e_no_menu() { ! e2e_windows | awk '$6 == "POPUP" {f=1} END {exit !f}'; }

# Opens the main window's option menu with the "O p t i o n" label; prints the menu's
# "id x y width height".
e2e_open_option_menu()
{
  e2e_click_object "$1" label "O p t i o n"
  e2e_wait_menu
}

# "&Exit" from the option menu: the program ends with status 0.
e2e_exit_via_option()
{
  e2e_open_option_menu "$1" >/dev/null
  e2e_key e
  e2e_wait_exit 10 || e2e_fail "kiv did not end after \"&Exit\""
  [ "$E2E_KIV_STATUS" -eq 0 ] || e2e_fail "\"&Exit\" ended kiv with status $E2E_KIV_STATUS"
}

# The task list as a screen reader reads it: one line per row, cells joined by tabs.
e2e_list_rows() { e2e_atspi rows; }

# Clicks the centre of the showing object with ROLE and NAME (as the accessibility interface
# names it) in window WID, with BUTTON (1 unless given).
e2e_click_object()
{
  local id=$1 role=$2 name=$3 x y w h
  e2e_object_at "$id" "$role" "$name"
  read -r x y w h <<<"$E2E_OBJECT"
  e2e_click "$id" $((x + w / 2)) $((y + h / 2)) "${4:-1}"
}

# Sets E2E_OBJECT to "x y width height" of the showing object with ROLE and NAME in window
# WID (relative to the window), waiting for it a little; fails when it does not show.
e2e_object_at()
{
  local id=$1 role=$2 name=$3 WX WY WW WH
  e2e_geometry "$id"
  e2e_until 10 e2e_atspi find "$role" "$name" "${WW}x${WH}" ||
    e2e_fail "no $role \"$name\" is shown in the ${WW}x${WH} window"
  E2E_OBJECT=$(e2e_atspi find "$role" "$name" "${WW}x${WH}") || e2e_fail "the $role \"$name\" went away"
}

# The push button NAME of window WID, clicked.
e2e_press() { e2e_click_object "$1" "push button" "$2"; }

# Clicks the object with ROLE and NAME in window WID and waits until it has the keyboard
# focus, so that what is typed next goes to it.
e2e_focus()
{
  local id=$1 role=$2 name=$3 WX WY WW WH
  e2e_click_object "$id" "$role" "$name"
  e2e_geometry "$id"
  e2e_until 10 e2e_atspi has focused "$role" "$name" "${WW}x${WH}" ||
    e2e_fail "the $role \"$name\" did not take the focus on a click"
}

# Clicks the radio button or check box NAME of window WID and waits until it is checked
# (with "unchecked": until it is not).
e2e_check()
{
  local id=$1 role=$2 name=$3 want=${4:-checked} WX WY WW WH
  e2e_click_object "$id" "$role" "$name"
  e2e_geometry "$id"
  if [ "$want" = checked ]; then
    e2e_until 10 e2e_atspi has checked "$role" "$name" "${WW}x${WH}"
  else
    e2e_until 10 eval '! e2e_atspi has checked "$role" "$name" "${WW}x${WH}"'
  fi || e2e_fail "the $role \"$name\" is not $want after a click"
}

# The text of the showing object with ROLE and NAME (its text, else its name).
e2e_object_text()
{
  e2e_atspi tree | awk -F' [|] ' -v r="$1" -v n="$2" '{ sub(/^ */, "", $1) }
    $1 == r && $2 == n && $5 ~ /showing/ { print $3; exit }'
}

# The one tray icon of kiv: sets TX TY (its centre on the screen); fails when there is none.
e2e_tray_icon_centre()
{
  local line id x y w h
  line=$(e2e_tray_icons | head -n1)
  [ -n "$line" ] || e2e_fail "kiv has no icon in the tray"
  read -r id x y w h <<<"$line"
  TX=$((x + w / 2)) TY=$((y + h / 2))
}

# Double-clicks (left) or presses the right button on the tray icon, as a user would.
e2e_tray_double_click()
{
  e2e_tray_icon_centre
  xdotool mousemove "$TX" "$TY" sleep 0.1 click --repeat 2 --delay 120 1
}

e2e_tray_right_click()
{
  e2e_tray_icon_centre
  xdotool mousemove "$TX" "$TY" sleep 0.1 click 3
}

# Waits until kiv has COUNT icons in the tray.
e2e_wait_tray_icons()
{
  e2e_until "${2:-10}" test "$(e2e_tray_icon_count)" -eq "$1" ||
    e2e_fail "the tray shows $(e2e_tray_icon_count) icons of kiv, not $1"
}

# ---- other users, other programs ----------------------------------------------------------

# A plain (not root) user for the test, made when there is none: sets E2E_USER, E2E_USER_UID,
# E2E_USER_HOME and E2E_USER_RUN (its own home and runtime folder, empty, under the test's
# folder). A user made here is removed again at the end.
e2e_make_user()
{
  [ "$(id -u)" -eq 0 ] || e2e_fail "e2e_make_user needs root (to make the user and act as it)"
  E2E_USER=${1:-kive2e}
  if ! id -u "$E2E_USER" >/dev/null 2>&1; then
    useradd --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$E2E_USER" ||
      e2e_fail "could not make the user $E2E_USER"
    e2e_on_cleanup "userdel -f $E2E_USER >/dev/null 2>&1"
  fi
  E2E_USER_UID=$(id -u "$E2E_USER")
  # The user passes through the test's folder to its own, and reads nothing else of it.
  chmod 711 "$E2E_TMP"
  E2E_USER_HOME="$E2E_TMP/user/home"
  E2E_USER_RUN="$E2E_TMP/user/run"
  mkdir -p "$E2E_USER_HOME" "$E2E_USER_RUN"
  chmod 711 "$E2E_TMP/user"
  chmod 700 "$E2E_USER_HOME" "$E2E_USER_RUN"
  chown "$E2E_USER:" "$E2E_USER_HOME" "$E2E_USER_RUN"
  # Its single-instance sockets are left in /tmp by "&Exit".
  e2e_on_cleanup "find /tmp -maxdepth 1 -name 'kiv-$E2E_USER_UID-*' -user $E2E_USER -delete"
}

# The command line that runs a command as E2E_USER in its own environment, in E2E_USER_CMD:
# its home (XDG_DATA_HOME unset, so the default ~/.local/share counts), runtime folder and,
# once e2e_user_dbus ran, its bus. e2e_as_user runs one.
e2e_user_cmd()
{
  E2E_USER_CMD=(setpriv --reuid="$E2E_USER" --regid="$E2E_USER" --init-groups --reset-env
    env HOME="$E2E_USER_HOME" USER="$E2E_USER" XDG_RUNTIME_DIR="$E2E_USER_RUN"
    KIV_E2E_TAG="$KIV_E2E_TAG" LC_ALL=C.UTF-8 LANG=C.UTF-8 PATH=/usr/bin:/bin)
  [ -n "${DISPLAY:-}" ] && E2E_USER_CMD+=(DISPLAY="$DISPLAY")
  [ -n "${WAYLAND_DISPLAY:-}" ] && E2E_USER_CMD+=(WAYLAND_DISPLAY="$WAYLAND_DISPLAY")
  [ -n "${E2E_USER_BUS:-}" ] &&
    E2E_USER_CMD+=(DBUS_SESSION_BUS_ADDRESS="$E2E_USER_BUS" QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1)
  return 0
}

e2e_as_user() { e2e_user_cmd; "${E2E_USER_CMD[@]}" "$@"; }

# The user's own D-Bus session and accessibility bus (a session bus admits only its user).
e2e_user_dbus()
{
  local sock="$E2E_USER_RUN/bus"
  E2E_USER_BUS="unix:path=$sock"
  e2e_user_cmd
  e2e_spawn user-dbus "${E2E_USER_CMD[@]}" dbus-daemon --session --nofork --nopidfile \
    --address="$E2E_USER_BUS"
  e2e_until 10 e2e_as_user dbus-send --session --dest=org.freedesktop.DBus --type=method_call \
    --print-reply /org/freedesktop/DBus org.freedesktop.DBus.GetId ||
    e2e_fail "the user's D-Bus session did not start"
  e2e_user_cmd
  e2e_spawn user-atspi "${E2E_USER_CMD[@]}" /usr/libexec/at-spi-bus-launcher --launch-immediately
  e2e_until 20 e2e_as_user timeout 10 "$E2E_PY" "$E2E_LIB_DIR/atspi.py" ping ||
    e2e_fail "the user's AT-SPI registry does not answer"
}

# The accessible tree as the user sees it (see atspi.py).
e2e_user_atspi() { e2e_as_user timeout 20 "$E2E_PY" "$E2E_LIB_DIR/atspi.py" "$@"; }

# Starts a command as the program under test (any binary, any user, through e2e_as_user for
# instance), from another working directory; its pid in E2E_KIV_PID as e2e_run_kiv does.
e2e_run_program()
{
  mkdir -p "$E2E_TMP/cwd"
  chmod 755 "$E2E_TMP/cwd"
  : >"$E2E_TMP/log/kiv.log"
  : >"$E2E_TMP/kiv.err"
  (cd "$E2E_TMP/cwd" && exec setsid "$@") </dev/null >>"$E2E_TMP/log/kiv.log" 2>"$E2E_TMP/kiv.err" &
  E2E_KIV_PID=$!
  E2E_KIV_STATUS=""
  E2E_STARTED+=("$E2E_KIV_PID:kiv")
  e2e_log "started $* (pid $E2E_KIV_PID)"
}

e2e_no_user_kiv() { ! pgrep -u "$E2E_USER" -x kiv >/dev/null; }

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
