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

# The clock scenarios' set-up: the desktop (X11, a tray, AT-SPI) and a fresh program folder,
# $prog, for the script's tasks.
clock_desktop()
{
  e2e_desktop x11 tray atspi
  prog="$E2E_TMP/prog"
  e2e_folder "$prog"
}

# Starts the kiv of $prog at TIME on a movable clock (clock_run_kiv), waits for its main window,
# $main, then SETTLE seconds, in which it goes to sleep until its next alarm.
clock_start()
{
  clock_run_kiv "$prog" "$1"
  # shellcheck disable=SC2034 # the scripts read it
  main=$(e2e_wait_window 729 441)
  sleep "$2"
}

# The alarm of TIME (HH:MM) rings within WAIT seconds, at the start of its minute by the
# program's clock, which read TIME AHEAD seconds before the moment SINCE (seconds since boot);
# it shows DESC and is closed with "S n o o z e". The window counts as come once it stayed
# 0.5 s (e2e_wait_window), so it may be seen up to 3 s late, and never 0.5 s early.
clock_expect_ring()
{
  local since=$1 ahead=$2 wait=$3 time=$4 desc=$5 alarm late shown
  alarm=$(e2e_wait_window 449 153 "$wait") || e2e_fail "the alarm of $time did not ring within $wait s"
  late=$(awk -v a="$since" -v b="$(uptime_now)" -v d="$ahead" 'BEGIN {printf "%.1f", b - a - d}')
  e2e_log "the alarm window came ${late}s after $time:00 by the program's clock"
  awk -v l="$late" 'BEGIN {exit !(l >= -0.5 && l <= 3)}' ||
    e2e_fail "the alarm window came ${late}s after $time:00 by the program's clock"
  shown=$(e2e_object_text text "Task description")
  [ "$shown" = "$desc" ] || e2e_fail "the alarm window shows \"$shown\""
  e2e_press "$alarm" "S n o o z e"
  e2e_wait_window_gone 449 153
}

# The "Missed alarms" window comes within 6 s of SINCE (seconds since boot), when EVENT
# happened; the task ID (DONE says which) is marked done within 5 s, and the list holds one
# line that says each WANT. Prints the window's id; the caller closes it (clock_close_missed).
clock_expect_missed()
{
  local folder=$1 since=$2 event=$3 id=$4 done=$5 missed items want
  shift 5
  missed=$(e2e_wait_window 449 229 6) || e2e_fail "no \"Missed alarms\" window within 6 s of $event"
  e2e_log "the \"Missed alarms\" window came $(awk -v a="$since" -v b="$(uptime_now)" 'BEGIN {printf "%.1f", b - a}')s after $event"
  e2e_until 5 e2e_snooze_is "$folder" "$id" 1 ||
    e2e_fail "$done is not marked done (t_snooze = $(e2e_snooze_of "$folder" "$id"))"
  e2e_until 10 e2e_atspi items "Missed alarms list" || e2e_fail "no list \"Missed alarms list\""
  items=$(e2e_atspi items "Missed alarms list")
  e2e_log "missed: $items"
  [ "$(grep -c . <<<"$items")" -eq 1 ] || e2e_fail "the list holds not one line but: $items"
  for want in "$@"; do
    grep -qF -- "$want" <<<"$items" || e2e_fail "the line \"$items\" does not say \"$want\""
  done
  echo "$missed"
}

# Closes the "Missed alarms" window MISSED with its OK button.
clock_close_missed()
{
  e2e_click_object "$1" "push button" OK
  e2e_wait_window_gone 449 229
}
