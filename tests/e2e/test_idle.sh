#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The kiv developers
# SPDX-License-Identifier: GPL-3.0-or-later
# Idle: a running kiv with no alarm due soon wakes at most twice a minute, with its window
# shown and hidden to the tray, at 0 and at 1,000 tasks.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/wake.sh"
e2e_desktop x11 tray atspi
e2e_need perf

# The most wake-ups a minute of waiting may cost.
target=2
seconds=60
report=""
failed=""
for tasks in 0 1000; do
  prog="$E2E_TMP/prog$tasks"
  e2e_folder "$prog"
  idle_fill "$prog" "$tasks"
  # An alarm hours away: the wait is for it, not for a poll.
  e2e_add_task "$prog" 20300515000000 "Later today" Normal Yes 2030-05-15 20:00
  e2e_run_kiv "$prog" '2030-05-15 08:00:00'
  main=$(e2e_wait_window 729 441)
  # faketime waits for its child: the program itself is the process running kiv.
  pid=$(e2e_kiv_processes "$(cd "$prog" && pwd -P)")
  if [ -z "$pid" ] || [ "$(wc -l <<<"$pid")" -ne 1 ]; then
    e2e_fail "no single process runs $prog/kiv: $pid"
  fi
  sleep 5
  read -r shown_wakes shown_cpu shown_sets < <(idle_measure "$pid" "$seconds")
  e2e_log "$tasks tasks, shown: $shown_wakes wake-ups, $shown_cpu ms CPU in ${seconds}s (clock set in $shown_sets s)"
  xdotool windowactivate --sync "$main" >/dev/null 2>&1 || true
  e2e_until 5 test "$(xdotool getactivewindow 2>/dev/null)" = "$main" ||
    e2e_fail "the main window did not get the focus"
  xdotool key --clearmodifiers alt+F4
  e2e_wait_window_gone 729 441
  sleep 5
  read -r hidden_wakes hidden_cpu hidden_sets < <(idle_measure "$pid" "$seconds")
  e2e_log "$tasks tasks, hidden: $hidden_wakes wake-ups, $hidden_cpu ms CPU in ${seconds}s (clock set in $hidden_sets s)"
  report+="$tasks tasks: shown $shown_wakes, hidden $hidden_wakes wake-ups a minute; "
  # A second in which the machine's clock was set costs a wake-up (and its X reply) more.
  [ "$shown_wakes" -le $((target + 2 * shown_sets)) ] || failed+="$tasks tasks shown: $shown_wakes; "
  [ "$hidden_wakes" -le $((target + 2 * hidden_sets)) ] || failed+="$tasks tasks hidden: $hidden_wakes; "
  e2e_expect_running "while idle"
  e2e_stop_pid "$E2E_KIV_PID"
done
[ -z "$failed" ] || e2e_fail "more than $target wake-ups a minute while idle: $failed($report)"
e2e_log "idle scenario passed: $report"
