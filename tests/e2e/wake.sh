# SPDX-FileCopyrightText: 2026 The kiv developers
# SPDX-License-Identifier: GPL-3.0-or-later
# shellcheck shell=bash
# Helpers for what the running program costs while it waits, and for moving its clock. Source
# after lib.sh.

# COUNT tasks without a pending alarm of today into FOLDER's kiv.mdb (every tenth has an alarm
# on a day long past, already done).
idle_fill()
{
  local folder=$1 count=$2
  [ "$count" -gt 0 ] || return 0
  e2e_sql "$folder" "with recursive n(i) as (select 1 union all select i + 1 from n where i < $count)
    insert into kiv_master (t_id, t_desc, t_grade, t_alarm, t_date, t_time, t_snooze)
    select printf('2020%010d', i), 'Task number ' || i, 'Normal',
      case when i % 10 = 0 then 'Yes' else 'No' end,
      case when i % 10 = 0 then '2020-01-01' else null end,
      case when i % 10 = 0 then '09:00' else null end, '1' from n" ||
    e2e_fail "could not add $count tasks"
}

# Prints "WAKEUPS CPU_MS SETS" of process PID over SECONDS: its threads' context switches
# (each wait that ends is one) and their CPU time, as perf counts them, and the seconds in
# which the machine's wall clock was set meanwhile (a program that follows the clock wakes
# then, as it must).
idle_measure()
{
  local pid=$1 seconds=$2 out sets
  # One file per process watched: several may be measured at once.
  "$E2E_PY" "$E2E_LIB_DIR/clocksets.py" "$seconds" >"$E2E_TMP/clocksets.$pid" &
  local counter=$!
  out=$(perf stat -x, -e context-switches,task-clock -p "$pid" -- sleep "$seconds" 2>&1) ||
    e2e_fail "perf stat could not watch kiv: $out"
  wait "$counter" || e2e_fail "could not count the clock's settings"
  sets=$(cat "$E2E_TMP/clocksets.$pid")
  # A counter that never ran reads "<not counted>": nothing happened.
  awk -F, -v sets="$sets" '$3 == "context-switches" { w = ($1 ~ /^[0-9.]+$/) ? $1 : 0 }
           $3 == "task-clock" { c = ($1 ~ /^[0-9.]+$/) ? $1 : 0 }
           END { printf "%d %.1f %d\n", w, c, sets }' <<<"$out"
}

# Starts FOLDER/kiv under faketime at TIME ('YYYY-MM-DD HH:MM:SS'), its clock's offset from
# then on read from the file $E2E_TMP/clock-offset ("+0" at first, rewritten by clock_move).
# The tests' clock library (tests/clock/kivclockset.cpp) is loaded before libfaketime: a move
# of that clock reaches kiv as a clock set reaches it from the kernel, its wake-up ends at
# once (ECANCELED), and so does a stop and continue (clock_sleep), as a resume.
clock_run_kiv()
{
  local folder=$1 time=$2 start now
  local lib=/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1
  local preload="$KIV_BUILD_DIR/tests/clock/kivclockset.so"
  [ -f "$lib" ] || e2e_fail "missing: $lib (install the test packages: tools/install-deps.sh test)"
  [ -f "$preload" ] || e2e_fail "missing: $preload (build the tests)"
  CLOCK_OFFSET_FILE="$E2E_TMP/clock-offset"
  CLOCK_SLEPT=0
  rm -f "$CLOCK_OFFSET_FILE.slept"
  start=$(date -d "$time" +%s) || e2e_fail "clock_run_kiv: no time \"$time\""
  now=$(date +%s)
  printf '%+d\n' $((start - now)) >"$CLOCK_OFFSET_FILE"
  mkdir -p "$E2E_TMP/cwd"
  : >"$E2E_TMP/log/kiv.log"
  : >"$E2E_TMP/kiv.err"
  (cd "$E2E_TMP/cwd" && FAKETIME_DONT_FAKE_MONOTONIC=1 FAKETIME_NO_CACHE=1 \
    FAKETIME_TIMESTAMP_FILE="$CLOCK_OFFSET_FILE" LD_PRELOAD="$preload:$lib" \
    exec setsid "$folder/kiv") </dev/null >>"$E2E_TMP/log/kiv.log" 2>"$E2E_TMP/kiv.err" &
  E2E_KIV_PID=$!
  # shellcheck disable=SC2034 # lib.sh's e2e_wait_exit reads it
  E2E_KIV_STATUS=""
  E2E_STARTED+=("$E2E_KIV_PID:kiv")
  e2e_log "started kiv at $time on a movable clock (pid $E2E_KIV_PID)"
}

# Sets the running program's clock to TIME ('YYYY-MM-DD HH:MM:SS'), as a user setting the
# clock would; CLOCK_MOVED is the moment, in seconds since boot.
clock_move()
{
  local start now
  start=$(date -d "$1" +%s) || e2e_fail "clock_move: no time \"$1\""
  now=$(date +%s)
  printf '%+d\n' $((start - now)) >"$CLOCK_OFFSET_FILE.new"
  mv "$CLOCK_OFFSET_FILE.new" "$CLOCK_OFFSET_FILE"
  # When, in seconds since boot: the program's clock read TIME then.
  # shellcheck disable=SC2034 # the tests read it
  CLOCK_MOVED=$(uptime_now)
  e2e_log "clock of kiv set to $1"
}

# The running program's clock now, in seconds since the epoch.
clock_now()
{
  local offset
  offset=$(cat "$CLOCK_OFFSET_FILE")
  echo $(($(date +%s) + offset))
}

# The computer sleeps until TIME ('YYYY-MM-DD HH:MM:SS') by kiv's clock, as a suspend and a
# resume would have it: kiv is stopped, its clock moves on while its boot-time clock counts
# the sleep (the monotonic one does not), and it is continued after a real SECONDS (1).
clock_sleep()
{
  local until=$1 pause=${2:-1} target
  target=$(date -d "$until" +%s) || e2e_fail "clock_sleep: no time \"$until\""
  kill -STOP "$E2E_KIV_PID" || e2e_fail "could not stop kiv"
  CLOCK_SLEPT=$((CLOCK_SLEPT + target - $(clock_now)))
  echo "$CLOCK_SLEPT" >"$CLOCK_OFFSET_FILE.slept.new"
  mv "$CLOCK_OFFSET_FILE.slept.new" "$CLOCK_OFFSET_FILE.slept"
  clock_move "$until"
  sleep "$pause"
  kill -CONT "$E2E_KIV_PID" || e2e_fail "could not continue kiv"
  e2e_log "kiv slept until $until by its clock"
}

# Seconds since boot (not the wall clock, which the machine may set meanwhile).
uptime_now() { cut -d' ' -f1 /proc/uptime; }

# The running program's clock (clock_run_kiv), in nanoseconds since the epoch.
clock_now_ns() { echo $(($(date +%s%N) + $(cat "$CLOCK_OFFSET_FILE") * 1000000000)); }

clock_ns_of()
{
  local s
  s=$(date -d "$1" +%s) || e2e_fail "no time \"$1\""
  echo $((s * 1000000000))
}

# Whether the program's clock is still before TIME ('YYYY-MM-DD HH:MM:SS').
clock_before() { [ "$(clock_now_ns)" -lt "$(clock_ns_of "$1")" ]; }

# Waits until the program's clock reaches TIME.
clock_wait_until()
{
  local want
  want=$(clock_ns_of "$1")
  while [ "$(clock_now_ns)" -lt "$want" ]; do sleep 0.1; done
}

# Sets the program's clock forward to TIME while it is still before it (a program that polls,
# as while an alarm rings, sees it at its next poll); says whether it moved it.
clock_skip_to()
{
  clock_before "$1" || return 1
  clock_move "$1"
}
