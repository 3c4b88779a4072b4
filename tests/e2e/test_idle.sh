#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The kiv developers
# SPDX-License-Identifier: GPL-3.0-or-later
# Idle: a running kiv with no alarm due soon wakes at most twice a minute, with its window
# shown and hidden to the tray, at 0 and at 1,000 tasks. The four are four programs (four
# folders) on one desktop, each watched for the same real minute: none of them changes what
# the others' windows show, and a minute measured is a minute waited.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/wake.sh"
e2e_desktop x11 tray atspi
e2e_need perf

# The most wake-ups a minute of waiting may cost.
target=2
seconds=60
report=""
failed=""
declare -A pid_of=() runner_of=()
measurers=()
main_windows() { e2e_windows | awk '$4 == 729 && $5 == 441 && $6 != "DIALOG" && $6 != "POPUP"' | wc -l; }
more_shown() { [ "$(main_windows)" -gt "$1" ]; }
# The hidden ones first: each is the only task list shown while it is hidden.
cases=("0 hidden" "1000 hidden" "0 shown" "1000 shown")
for c in "${cases[@]}"; do
  read -r tasks state <<<"$c"
  prog="$E2E_TMP/prog$tasks-$state"
  e2e_folder "$prog"
  idle_fill "$prog" "$tasks"
  # An alarm hours away: the wait is for it, not for a poll.
  e2e_add_task "$prog" 20300515000000 "Later today" Normal Yes 2030-05-15 20:00
  shown_before=$(main_windows)
  e2e_run_kiv "$prog" '2030-05-15 08:00:00'
  e2e_until 30 more_shown "$shown_before" ||
    e2e_fail "the task list of the kiv with $tasks tasks ($state) did not show: $(e2e_windows | paste -sd';')"
  main=$(e2e_wait_window 729 441)
  # faketime waits for its child: the program itself is the process running kiv.
  pid=$(e2e_kiv_processes "$(cd "$prog" && pwd -P)")
  if [ -z "$pid" ] || [ "$(wc -l <<<"$pid")" -ne 1 ]; then
    e2e_fail "no single process runs $prog/kiv: $pid"
  fi
  pid_of[$c]=$pid
  runner_of[$c]=$E2E_KIV_PID
  if [ "$state" = hidden ]; then
    xdotool windowactivate --sync "$main" >/dev/null 2>&1 || true
    e2e_until 5 test "$(xdotool getactivewindow 2>/dev/null)" = "$main" ||
      e2e_fail "the main window did not get the focus (active $(xdotool getactivewindow 2>&1))"
    xdotool key --clearmodifiers alt+F4
    e2e_wait_window_gone 729 441
  fi
done
[ "$(main_windows)" -eq 2 ] || e2e_fail "two task lists should show, $(main_windows) do: $(e2e_windows | paste -sd';')"
sleep 5
for c in "${cases[@]}"; do
  idle_measure "${pid_of[$c]}" "$seconds" >"$E2E_TMP/measured.${pid_of[$c]}" &
  measurers+=("$!")
done
for m in "${measurers[@]}"; do wait "$m" || e2e_fail "a measurement failed (see above)"; done
for c in "${cases[@]}"; do
  read -r tasks state <<<"$c"
  read -r wakes cpu sets <"$E2E_TMP/measured.${pid_of[$c]}"
  [ -n "$sets" ] || e2e_fail "no measurement of the kiv with $tasks tasks ($state)"
  e2e_log "$tasks tasks, $state: $wakes wake-ups, $cpu ms CPU in ${seconds}s (clock set in $sets s)"
  report+="$tasks tasks $state: $wakes wake-ups a minute; "
  # A second in which the machine's clock was set costs a wake-up (and its X reply) more.
  [ "$wakes" -le $((target + 2 * sets)) ] || failed+="$tasks tasks $state: $wakes; "
  e2e_alive "${runner_of[$c]}" || e2e_fail "the kiv with $tasks tasks ($state) ended while idle; stderr: $(e2e_kiv_stderr)"
done
[ -z "$failed" ] || e2e_fail "more than $target wake-ups a minute while idle: $failed($report)"
e2e_log "idle scenario passed: $report"
