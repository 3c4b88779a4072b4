# SPDX-FileCopyrightText: 2026 The kiv developers
# SPDX-License-Identifier: GPL-3.0-or-later
# shellcheck shell=bash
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
E2E_FAKETIME_LIB=/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1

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
  e2e_need sqlite3 setsid timeout "$E2E_PY"
  [ -f "$E2E_FAKETIME_LIB" ] ||
    e2e_fail "missing: $E2E_FAKETIME_LIB (package libfaketime; install the test packages: make deps-test, or tools/install-deps.sh test)"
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

# Runs the script again in a mount namespace of its own with an empty /tmp (root only), once:
# for a test of what the program does with the fixed folder /tmp/kiv-UID, which every program
# of this user on the machine shares (other runs of the tests too). X servers still take free
# display numbers: their sockets are in the abstract namespace, which stays shared. Call it
# first, before e2e_init.
e2e_own_tmp()
{
  [ -z "${E2E_OWN_TMP:-}" ] || return 0
  [ "$(id -u)" -eq 0 ] || { echo "e2e_own_tmp: needs root (a mount namespace)" >&2; exit 1; }
  command -v unshare >/dev/null || { echo "missing: unshare (util-linux)" >&2; exit 1; }
  exec env E2E_OWN_TMP=1 unshare --mount --propagation private \
    bash -c 'mount -t tmpfs -o mode=1777 kivtmp /tmp && exec bash "$0" "$@"' "$0" "$@"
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

# The snooze mark (t_snooze) of task ID in FOLDER's database: 1 once its alarm is done.
e2e_snooze_of() { e2e_sql "$1" "select t_snooze from kiv_master where t_id = $(e2e_sq "$2")"; }
# Whether task ID in FOLDER has the snooze mark WANT (for e2e_until).
e2e_snooze_is() { [ "$(e2e_snooze_of "$1" "$2")" = "$3" ]; }

# The journal files left beside a folder's database, on one line.
e2e_journals()
{
  local f left=()
  for f in "$1"/kiv.mdb-journal "$1"/kiv.mdb-wal "$1"/kiv.mdb-shm; do
    [ ! -e "$f" ] || left+=("${f##*/}")
  done
  echo "${left[*]}"
}

# The environment that starts a program's clock at TIME ('YYYY-MM-DD HH:MM:SS', then running
# on from there), in E2E_FAKETIME_VARS (NAME=VALUE words for env): libfaketime preloaded, as the
# faketime wrapper does, without the wrapper. The wrapper keeps a named semaphore and shared
# memory per its pid in /dev/shm and leaves them when it is killed; a later wrapper that gets
# the same pid then refuses to start ("sem_open: File exists").
e2e_faketime_vars()
{
  E2E_FAKETIME_VARS=(FAKETIME_DONT_FAKE_MONOTONIC=1 "FAKETIME=@$1" "LD_PRELOAD=$E2E_FAKETIME_LIB")
}

# Starts FOLDER/kiv (from another working directory), under libfaketime when TIME is given
# ('YYYY-MM-DD HH:MM:SS', then running on from there). Pid in E2E_KIV_PID.
e2e_run_kiv()
{
  local folder=$1 time=${2:-}
  mkdir -p "$E2E_TMP/cwd"
  : >"$E2E_TMP/log/kiv.log"
  : >"$E2E_TMP/kiv.err"
  if [ -n "$time" ]; then
    e2e_faketime_vars "$time"
    (cd "$E2E_TMP/cwd" && exec setsid env "${E2E_FAKETIME_VARS[@]}" "$folder/kiv") \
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

# The helpers by subject.
# shellcheck source=desktop.sh
. "$E2E_LIB_DIR/desktop.sh"
# shellcheck source=sound.sh
. "$E2E_LIB_DIR/sound.sh"
# shellcheck source=accessibility.sh
. "$E2E_LIB_DIR/accessibility.sh"
# shellcheck source=users.sh
. "$E2E_LIB_DIR/users.sh"
# shellcheck source=wayland.sh
. "$E2E_LIB_DIR/wayland.sh"
