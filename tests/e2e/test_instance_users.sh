#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The kiv developers
# SPDX-License-Identifier: GPL-3.0-or-later
# Two real local users on one machine: this test's user runs kiv, a second user (made here)
# puts a listener posing as kiv, a held lock, a file or a folder of its own at every path kiv
# could use for its single-instance socket. None of it stops or doubles the first user's kiv:
# each start shows its window, says on stderr what it refused, and a second start of the same
# user only brings the first one's window back, never connecting to the other user's
# listener. The second user's own kiv, on the same display beside it, is one program of its
# own that its second start brings back.
. "$(dirname "$0")/lib.sh"
# A /tmp of its own: /tmp/kiv-UID is every root program's fall-back folder on this machine.
e2e_own_tmp "$@"
e2e_desktop x11 tray atspi
e2e_need prlimit pgrep

me=$(id -u)
e2e_make_user
other=$E2E_USER
ouid=$E2E_USER_UID
[ "$ouid" != "$me" ] || e2e_fail "the second user has this user's id"

prog="$E2E_TMP/prog"
e2e_folder "$prog"
# The socket's name in any folder: the same for every folder kiv may use.
base=$(basename "$(e2e_instance_socket "$prog")")
tmpdir=/tmp/kiv-$me
# The names kiv used to take in /tmp, and the folder it falls back to without a runtime folder
# (and the spare folders beside it, from earlier runs), start clean.
legacy=/tmp/kiv-$me-${base#kiv-}
clean_tmp() { rm -rf "$tmpdir" "$tmpdir".?????? "$legacy"; }
clean_tmp
e2e_on_cleanup "rm -rf '$tmpdir' '$tmpdir'.?????? '$legacy' /tmp/kiv-$ouid /tmp/kiv-$ouid.??????"
e2e_log "socket name $base; the fall-back folder $tmpdir"

# The other user's programs and files: run as that user.
as_other() { e2e_as_user "$@"; }
LISTENER=""
LOGS="$E2E_USER_HOME/logs"
as_other mkdir -p "$LOGS"
# A listener of the other user's at SOCKET (and an flock on LOCK) that answers like kiv.
other_listens()
{
  local sock=$1 lock=${2:-} log
  log="$LOGS/$(basename "$1").log"
  e2e_user_cmd
  e2e_spawn other-listener "${E2E_USER_CMD[@]}" "$E2E_PY" "$E2E_LIB_DIR/instance.py" listen "$sock" "$log" $lock
  LISTENER=$E2E_LAST_PID
  LISTENER_LOG=$log
  e2e_until 10 as_other grep -qx listening "$log" || e2e_fail "the other user's listener at $sock did not start"
}
other_stops() { [ -z "$LISTENER" ] || e2e_stop_pid "$LISTENER"; LISTENER=""; }

# The first user's kiv with RUNTIME as XDG_RUNTIME_DIR ("" for none): it shows its window.
start_first()
{
  local runtime=$1
  if [ -n "$runtime" ]; then
    e2e_run_program env XDG_RUNTIME_DIR="$runtime" "$prog/kiv"
  else
    e2e_run_program env -u XDG_RUNTIME_DIR "$prog/kiv"
  fi
  main=$(e2e_wait_window 729 441)
  e2e_expect_running "at the start"
}

# A second start of the first user's: status 0, quick, its window back, still one process.
second_start()
{
  local runtime=$1 what=$2 status=0 started took
  started=$(date +%s%N)
  if [ -n "$runtime" ]; then
    (cd / && exec timeout 20 env XDG_RUNTIME_DIR="$runtime" "$prog/kiv") >"$E2E_TMP/second.out" 2>&1 || status=$?
  else
    (cd / && exec timeout 20 env -u XDG_RUNTIME_DIR "$prog/kiv") >"$E2E_TMP/second.out" 2>&1 || status=$?
  fi
  took=$((($(date +%s%N) - started) / 1000000))
  e2e_log "$what: the second start took $took ms, status $status"
  [ "$status" -eq 0 ] || e2e_fail "$what: the second start ended with status $status: $(cat "$E2E_TMP/second.out")"
  [ "$took" -le 6000 ] || e2e_fail "$what: the second start took $took ms"
  e2e_until 10 eval '! e2e_no_window 729 441' || e2e_fail "$what: the window is not back"
  [ "$(e2e_kiv_processes "$prog")" = "$E2E_KIV_PID" ] ||
    e2e_fail "$what: kiv processes: $(e2e_kiv_processes "$prog" | paste -sd' ')"
  e2e_wait_tray_icons 0
}

# To the tray, so that a second start has something to bring back.
to_tray()
{
  main=$(e2e_wait_window 729 441)
  if [ "$(e2e_tray_icon_count)" -eq 1 ]; then
    e2e_open_option_menu "$main" >/dev/null
    e2e_key u
    e2e_wait_tray_icons 0
  fi
  e2e_open_option_menu "$main" >/dev/null
  e2e_key i
  e2e_wait_window_gone 729 441
  e2e_wait_tray_icons 1
}

# kiv's own lines on stderr name PATH.
expect_told()
{
  grep '^kiv: ' "$E2E_TMP/kiv.err" | grep -qF "$1" ||
    e2e_fail "$2: kiv did not say on stderr what it refused at $1: $(e2e_kiv_stderr)"
}
expect_quiet()
{
  ! grep -q '^kiv: ' "$E2E_TMP/kiv.err" || e2e_fail "$1: kiv wrote: $(e2e_kiv_stderr)"
}

# The listener of the other user's was never asked anything.
expect_untouched()
{
  [ -z "${LISTENER_LOG:-}" ] && return 0
  ! as_other grep -qx connection "$LISTENER_LOG" ||
    e2e_fail "$1: kiv connected to the other user's listener $2"
}

finish()
{
  main=$(e2e_wait_window 729 441)
  e2e_exit_via_option "$main"
  other_stops
  LISTENER_LOG=""
  clean_tmp
  e2e_fault "single-instance, another user's: $1" yes 0
}

case_run()
{
  local name=$1 runtime=$2 told=$3 look=${4:-/tmp} where
  start_first "$runtime"
  to_tray
  second_start "$runtime" "$name"
  to_tray
  second_start "$runtime" "$name, again"
  expect_untouched "$name" "${LISTENER_LOG:-}"
  if [ -n "$told" ]; then expect_told "$told" "$name"; else expect_quiet "$name"; fi
  # Where the first user's socket is: a socket of its own, mode 0600, in a folder of its own.
  where=$(find "$look" -maxdepth 2 -name "$base" -type s -user "$me" 2>/dev/null | head -n1)
  [ -n "$where" ] || e2e_fail "$name: no socket $base of this user's"
  [ "$(stat -c '%a %u' "$where")" = "600 $me" ] || e2e_fail "$name: $where is $(stat -c '%a %u' "$where")"
  [ "$(stat -c '%a %u' "$(dirname "$where")")" = "700 $me" ] ||
    e2e_fail "$name: $(dirname "$where") is $(stat -c '%a %u' "$(dirname "$where")")"
  e2e_log "$name: the socket is $where"
  finish "$name"
}

# 1. With the session's runtime folder: the other user's listener at the name kiv once took
#    in /tmp, and in the fall-back folder, changes nothing.
other_listens "$legacy"
case_run "a listener at the old name in /tmp" "$XDG_RUNTIME_DIR" "" "$XDG_RUNTIME_DIR"

# 2. Without a runtime folder: the other user's folder where kiv's own would be, writable by
#    all, with a listener at the socket's name and a held lock beside it.
as_other sh -c "umask 0; mkdir '$tmpdir' && chmod 777 '$tmpdir'"
other_listens "$tmpdir/$base" "$tmpdir/$base.lock"
case_run "the other user's folder $tmpdir with a listener and a held lock" "" "$tmpdir"

# 3. A listening socket of the other user's at the folder's name.
other_listens "$tmpdir"
case_run "the other user's listener at $tmpdir" "" "$tmpdir"

# 4. A plain file of the other user's there.
as_other sh -c "echo squat >'$tmpdir'"
case_run "the other user's file at $tmpdir" "" "$tmpdir"

# 5. Spare folders of the other user's by the names kiv takes beside it, and the folder.
as_other sh -c "mkdir -m 700 '$tmpdir' '$tmpdir.AAAAAA' '$tmpdir.zzzzzz'"
case_run "the other user's folders $tmpdir and $tmpdir.XXXXXX" "" "$tmpdir"

# 6. XDG_RUNTIME_DIR naming the other user's runtime folder, with a listener in it at the
#    socket's name: refused, named, and the fall-back folder used.
other_listens "$E2E_USER_RUN/$base"
case_run "XDG_RUNTIME_DIR the other user's folder" "$E2E_USER_RUN" "$E2E_USER_RUN"

# 7. Both users' kiv at once on one display, each from its own folder: each one's second start
#    brings its own window to the front, never the other's, and makes no second process.
active_pid() { xprop -id "$(xdotool getactivewindow)" _NET_WM_PID 2>/dev/null | sed -n 's/.* = //p'; }
oprog="$E2E_TMP/user/prog"
e2e_folder "$oprog"
chown -R "$other:" "$oprog"
chmod 700 "$oprog"
start_first "$XDG_RUNTIME_DIR"
mine=$E2E_KIV_PID
e2e_user_cmd
setsid "${E2E_USER_CMD[@]}" "$oprog/kiv" </dev/null >>"$E2E_TMP/log/other-kiv.log" 2>&1 &
E2E_STARTED+=("$!:other-kiv")
e2e_until 20 test -n "$(pgrep -u "$other" -x kiv)" || e2e_fail "the other user's kiv did not start"
theirs=$(pgrep -u "$other" -x kiv)
e2e_until 20 eval 'xdotool search --onlyvisible --pid "$theirs" >/dev/null' ||
  e2e_fail "the other user's kiv shows no window: $(tail -n 5 "$E2E_TMP/log/other-kiv.log")"
[ "$(stat -c '%a' "$oprog/kiv.mdb")" = 600 ] || e2e_fail "the other user's kiv.mdb is $(stat -c %a "$oprog/kiv.mdb")"
both_once()
{
  [ "$(pgrep -u "$other" -x kiv | paste -sd' ')" = "$theirs" ] ||
    e2e_fail "$1: the other user runs kiv as $(pgrep -u "$other" -x kiv | paste -sd' ')"
  [ "$(e2e_kiv_processes "$prog")" = "$mine" ] ||
    e2e_fail "$1: this user runs kiv as $(e2e_kiv_processes "$prog" | paste -sd' ')"
}
for round in 1 2; do
  status=0
  (cd / && exec timeout 20 "$prog/kiv") >"$E2E_TMP/second.out" 2>&1 || status=$?
  [ "$status" -eq 0 ] || e2e_fail "this user's second start ended with $status: $(cat "$E2E_TMP/second.out")"
  e2e_until 5 test "$(active_pid)" = "$mine" ||
    e2e_fail "this user's second start did not bring its own window in front (active: pid $(active_pid))"
  both_once "this user's second start"
  status=0
  e2e_as_user timeout 20 "$oprog/kiv" >"$E2E_TMP/other-second.out" 2>&1 || status=$?
  [ "$status" -eq 0 ] || e2e_fail "the other user's second start ended with $status: $(cat "$E2E_TMP/other-second.out")"
  e2e_until 5 test "$(active_pid)" = "$theirs" ||
    e2e_fail "the other user's second start did not bring its own window in front (active: pid $(active_pid))"
  both_once "the other user's second start"
  e2e_log "round $round: each user's second start brought its own kiv in front"
done
kill "$theirs"
e2e_until 10 e2e_not_alive "$theirs" || e2e_fail "the other user's kiv did not end"
finish "both users' kiv at once"
e2e_log "two users: no listener, lock, file or folder of the other user's stopped or doubled kiv"
