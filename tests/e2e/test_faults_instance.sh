#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The kiv developers
# SPDX-License-Identifier: GPL-3.0-or-later
# Stray and hostile clients of the single-instance socket of the real program: one that closes
# at once, one that sends a line of garbage, one that sends a megabyte without a line end, one
# that says nothing for 10 seconds, 50 of those at once, and 2,000 at once while the program's
# soft limit is 1,024 descriptors. Meanwhile and after, the program
# keeps working: its windows read over the accessibility interface, a task can be created, a
# second start brings the window back and ends with status 0, one process, never two icons,
# nothing on stderr.
. "$(dirname "$0")/lib.sh"
e2e_desktop x11 tray atspi

prog="$E2E_TMP/prog"
e2e_folder "$prog"
e2e_add_task "$prog" 20300512170210 "Water the plants" Normal No
e2e_add_task "$prog" 20300514081500 "Renew the parking permit" Important Yes 2030-05-20 09:30
ids() { e2e_sql "$prog" 'select t_id from kiv_master' | sort; }
client() { "$E2E_PY" "$E2E_LIB_DIR/instance.py" "$@"; }

kiv_processes() { e2e_kiv_processes "$prog"; }

# Watches the tray in the background: every count above one is noted.
(
  while :; do
    sleep 0.1
    n=$(e2e_tray_icon_count 2>/dev/null) || continue
    [ "$n" -le 1 ] || echo "$n" >>"$E2E_TMP/too-many-icons"
  done
) &
E2E_STARTED+=("$!:icon-watch")

e2e_run_kiv "$prog"
main=$(e2e_wait_window 729 441)
sock=$(e2e_instance_socket "$prog")
e2e_until 10 test -S "$sock" || e2e_fail "no single-instance socket at $sock"
e2e_log "single-instance socket $sock"

PROBLEMS=()
problem() { PROBLEMS+=("$*"); printf 'problem: %s\n' "$*" >&2; }

# The program still answers: alive, its main window's texts readable.
works()
{
  local texts want
  e2e_alive "$E2E_KIV_PID" || { problem "$1: kiv is no longer running"; return 0; }
  texts=$(e2e_atspi_texts) || { problem "$1: the accessible tree could not be read"; return 0; }
  for want in "Job ID" "Task Detail" "Create Task" "O p t i o n"; do
    grep -qxF "$want" <<<"$texts" || problem "$1: the main window shows no \"$want\""
  done
}

# "Create Task", a description, "Create", the confirmation, "Close": the row is in kiv.mdb and
# in the list.
N=0
create_task()
{
  local desc newtask rows
  N=$((N + 1))
  desc="Task $N typed while the socket was busy"
  main=$(e2e_wait_window 729 441)
  e2e_press "$main" "Create Task"
  newtask=$(e2e_wait_window 419 200)
  e2e_focus "$newtask" text Description
  e2e_type "$desc"
  e2e_click_object "$newtask" "push button" Create
  e2e_answer_dialog Return "Task added to database successfully."
  e2e_click_object "$newtask" "push button" Close
  main=$(e2e_wait_window 729 441)
  [ "$(e2e_sql "$prog" "select count(*) from kiv_master where t_desc = $(e2e_sq "$desc")")" -eq 1 ] ||
    problem "$1: \"$desc\" is not in kiv.mdb once"
  rows=$(e2e_list_rows)
  grep -qF "$desc" <<<"$rows" || problem "$1: the list does not show \"$desc\": $rows"
}

# An item of the option menu, by its mnemonic.
option() { e2e_open_option_menu "$(e2e_wait_window 729 441)" >/dev/null && e2e_key "$1"; }

# To the tray as a user would from either state: after a load the window shows beside its
# icon and the menu offers "J&ump" (icon away), then "H&ide".
to_tray()
{
  if [ "$(e2e_tray_icon_count)" -eq 1 ]; then
    option u
    e2e_wait_tray_icons 0
  fi
  option i
  e2e_wait_window_gone 729 441
  e2e_wait_tray_icons 1
}

second_start() { to_tray; start_again "$1"; }

# With the window in the tray, FOLDER/kiv again: it ends with status 0 within a few seconds
# and the first brings its window back; still one process.
start_again()
{
  local status=0 started took
  started=$(date +%s%N)
  (cd / && exec timeout 20 "$prog/kiv") >"$E2E_TMP/second.out" 2>&1 || status=$?
  took=$((($(date +%s%N) - started) / 1000000))
  e2e_log "$1: the second start took $took ms, status $status"
  [ "$status" -eq 0 ] || problem "$1: the second start ended with status $status: $(cat "$E2E_TMP/second.out")"
  [ "$took" -le 6000 ] || problem "$1: the second start took $took ms"
  [ ! -s "$E2E_TMP/second.out" ] || problem "$1: the second start wrote: $(cat "$E2E_TMP/second.out")"
  e2e_until 10 eval '! e2e_no_window 729 441' || problem "$1: the second start did not bring the window back"
  [ "$(kiv_processes)" = "$E2E_KIV_PID" ] || problem "$1: kiv processes: $(kiv_processes | paste -sd' ')"
}

# One fault: the client's run, then the checks; one line of the table.
BEFORE=$(ids)
fault()
{
  local name=$1 said lost
  shift
  PROBLEMS=()
  said=$(client "$@") || problem "$name: the client failed: $said"
  e2e_log "$name: $said"
  works "$name"
  lost=$(comm -23 <(echo "$BEFORE") <(ids) | wc -l)
  record "$name" "$lost"
}
FAILED=()
record()
{
  if [ ${#PROBLEMS[@]} -eq 0 ] && [ "$2" -eq 0 ]; then
    e2e_fault "single-instance socket: $1" yes 0
  else
    e2e_fault "single-instance socket: $1" no "$2"
    FAILED+=("$1: $(printf '%s; ' "${PROBLEMS[@]}") rows lost $2")
  fi
}

fault "a client connects and closes at once" close "$sock"
fault "a client sends a garbage line" line "$sock" 'GET / HTTP/1.0 show please'
fault "a client sends 1 MB without a line end" flood "$sock" 1048576

# One silent client for 10 s, and 50 at once beside it; meanwhile the program is used, first
# of all by a second start while they all hold on.
to_tray
client hold "$sock" 10 1 "$E2E_TMP/hold1.ready" >"$E2E_TMP/hold1.out" 2>&1 &
hold1=$!
client hold "$sock" 10 50 "$E2E_TMP/hold50.ready" >"$E2E_TMP/hold50.out" 2>&1 &
hold50=$!
PROBLEMS=()
# All 51 connected, and none left waiting for the program to accept it.
held_and_accepted()
{
  [ -e "$E2E_TMP/hold1.ready" ] && [ -e "$E2E_TMP/hold50.ready" ] &&
    [ "$(client backlog "$sock")" = 0 ]
}
if e2e_until 5 held_and_accepted; then
  e2e_log "the 51 silent clients are connected and accepted"
else
  problem "the 51 silent connections were not all made and accepted within 5 s (waiting: $(client backlog "$sock"))"
fi
start_again "while 51 clients hold the socket"
works "while 51 clients hold the socket"
create_task "while 51 clients hold the socket"
st1=0 st50=0
wait "$hold1" || st1=$?
wait "$hold50" || st50=$?
e2e_log "one silent client: $(cat "$E2E_TMP/hold1.out")"
e2e_log "50 silent clients: $(cat "$E2E_TMP/hold50.out")"
[ "$st1" -eq 0 ] || problem "the silent client failed: $(cat "$E2E_TMP/hold1.out")"
[ "$st50" -eq 0 ] || problem "the 50 silent clients failed: $(cat "$E2E_TMP/hold50.out")"
record "a client sends nothing for 10 s, 50 more at once" "$(comm -23 <(echo "$BEFORE") <(ids) | wc -l)"

# 2,000 silent clients against the usual desktop soft limit of 1,024 descriptors: the program
# holds a few of them at a time, its socket stays, and a second start meanwhile is answered.
prlimit --pid "$E2E_KIV_PID" --nofile=1024: || e2e_fail "prlimit could not lower kiv's descriptor limit"
e2e_log "kiv's descriptor limit: $(prlimit --pid "$E2E_KIV_PID" --nofile --noheadings --output SOFT)"
to_tray
PROBLEMS=()
client hold "$sock" 15 2000 "$E2E_TMP/hold2000.ready" >"$E2E_TMP/hold2000.out" 2>&1 &
hold2000=$!
e2e_until 30 test -e "$E2E_TMP/hold2000.ready" ||
  problem "the 2,000 connections were not all made within 30 s: $(cat "$E2E_TMP/hold2000.out")"
fds=$(ls "/proc/$E2E_KIV_PID/fd" | wc -l)
e2e_log "kiv holds $fds descriptors while 2,000 clients hold on"
[ "$fds" -lt 200 ] || problem "kiv holds $fds descriptors while 2,000 clients hold on"
[ -S "$sock" ] || problem "the socket $sock is gone under 2,000 clients"
start_again "while 2,000 clients hold the socket"
works "while 2,000 clients hold the socket"
st2000=0
wait "$hold2000" || st2000=$?
e2e_log "2,000 silent clients: $(cat "$E2E_TMP/hold2000.out")"
[ "$st2000" -eq 0 ] || problem "the 2,000 silent clients failed: $(cat "$E2E_TMP/hold2000.out")"
[ -S "$sock" ] || problem "the socket $sock is gone after 2,000 clients"
record "2,000 silent clients under a limit of 1,024 descriptors" "$(comm -23 <(echo "$BEFORE") <(ids) | wc -l)"

# Afterwards everything still works as at the start.
PROBLEMS=()
works "after the clients"
create_task "after the clients"
second_start "after the clients"
e2e_expect_running "after the clients"
[ ! -s "$E2E_TMP/kiv.err" ] || problem "kiv wrote to stderr: $(e2e_kiv_stderr)"
[ ! -e "$E2E_TMP/too-many-icons" ] ||
  problem "the tray held $(sort -u "$E2E_TMP/too-many-icons" | paste -sd' ') icons of kiv"
[ "$(e2e_tray_icon_count)" -le 1 ] || problem "the tray holds $(e2e_tray_icon_count) icons of kiv"
[ "$(ids | wc -l)" -eq 4 ] || problem "kiv.mdb holds $(ids | wc -l) tasks, not the 2 of the start and the 2 created"
record "the program afterwards (create, second start, one icon, stderr)" "$(comm -23 <(echo "$BEFORE") <(ids) | wc -l)"

[ ${#FAILED[@]} -eq 0 ] || e2e_fail "$(printf '\n  %s' "${FAILED[@]}")"
main=$(e2e_wait_window 729 441)
e2e_exit_via_option "$main"
e2e_log "single-instance checks passed"
