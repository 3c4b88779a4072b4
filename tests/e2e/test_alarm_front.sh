#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The kiv developers
# SPDX-License-Identifier: GPL-3.0-or-later
# A ring is seen: the first ring brings the alarm window in front of the program's other
# windows and activates it; every later poll of the minute brings it above them again but
# leaves the focus where the user put it. Under openbox, the task list is raised over the
# ringing alarm window (activated, raised, clicked, as a user would); the window manager's
# stacking order shows it above the alarm window for a moment, and by the next poll the alarm
# window is above it again while the list the user activated keeps the focus. Then with the
# list hidden in the tray: the alarm window shows on top of every window and is active; the
# list brought back with a double-click on the tray icon goes under it again by the next poll.
. "$(dirname "$0")/lib.sh"
e2e_desktop x11 tray atspi sound

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# Waits at most MS milliseconds for COMMAND; prints the milliseconds it took.
until_ms()
{
  local ms=$1 start
  shift
  start=$(now_ms)
  until "$@"; do
    [ $(($(now_ms) - start)) -lt "$ms" ] || return 1
    sleep 0.05
  done
  echo $(($(now_ms) - start))
}

# Brings the task list over the ringing alarm window with METHOD, checks that the stacking
# shows it above the alarm window, then that the next ring puts the alarm window in front
# again. A poll may come between the raise and the look at the stacking: then once more.
list_over_alarm()
{
  local method=$1 try took seen=""
  for try in 1 2 3 4; do
    case $method in
      activate) xdotool windowactivate "$main" ;;
      raise) xdotool windowraise "$main" ;;
      # A left click on the list's part the alarm window does not cover: openbox raises
      # and focuses the window clicked.
      click) e2e_click "$main" 40 60 ;;
    esac
    if until_ms 1000 e2e_above "$main" "$alarm" >/dev/null; then
      seen=1
      break
    fi
    e2e_log "$method, try $try: the list was not seen above the alarm window ($(e2e_stack_state))"
  done
  [ -n "$seen" ] || e2e_fail "the task list never came above the alarm window ($method): $(e2e_stack_state)"
  e2e_log "$method: the list is above the alarm window ($(e2e_stack_state))"
  e2e_alive "$E2E_KIV_PID" || e2e_fail "kiv ended; stderr: $(e2e_kiv_stderr)"
  local chosen
  chosen=$(e2e_active_window)
  # The next poll comes within 2 s; a second more for a slow machine.
  if took=$(until_ms 3500 e2e_above "$alarm" "$main"); then
    e2e_log "$method: the alarm window was above the list again after ${took} ms"
  else
    e2e_fail "$method: the ringing alarm window did not come above the list again within 3.5 s: $(e2e_stack_state)"
  fi
  # A poll more: the focus stays with the window the user chose.
  sleep 2.2
  [ "$(e2e_active_window)" = "$chosen" ] ||
    e2e_fail "$method: a later ring took the focus from $chosen: $(e2e_stack_state)"
  e2e_above "$alarm" "$main" || e2e_fail "$method: the alarm window went under the list: $(e2e_stack_state)"
}

# Fails once the ringing is over: minute_end is the real time in milliseconds at which the
# program's clock reaches the end of the alarm's minute, less a margin.
minute_left()
{
  [ "$(now_ms)" -lt "$minute_end" ] ||
    e2e_fail "the alarm's minute ended before the checks did (the machine is slow)"
}

# A folder DIR with the one task ID, TITLE, PRIORITY whose alarm is at DATE TIME; kiv starts
# there with its clock at CLOCK, and the alarm's minute is over SECONDS from now. Sets
# minute_end and main (the task list).
ringing_list()
{
  local dir=$1 id=$2 title=$3 priority=$4 date=$5 time=$6 clock=$7 seconds=$8 start
  e2e_folder "$dir"
  e2e_add_task "$dir" "$id" "$title" "$priority" Yes "$date" "$time"
  start=$(now_ms)
  e2e_run_kiv "$dir" "$clock"
  minute_end=$((start + seconds * 1000))
  main=$(e2e_wait_window 729 441)
}

# --- the list shown --------------------------------------------------------------------------
prog="$E2E_TMP/prog"
ring=20300514081500
ringing_list "$prog" "$ring" "Call the garage about the brakes" Hot 2030-05-15 09:00 \
  '2030-05-15 08:59:56' $((4 + 55))
alarm=$(e2e_wait_window 449 153 30)
e2e_log "main window $(e2e_hex "$main"), alarm window $(e2e_hex "$alarm")"
[ "$main" != "$alarm" ] || e2e_fail "the alarm window is the main window"
took=$(until_ms 3500 e2e_in_front "$alarm" "$main") ||
  e2e_fail "the alarm window did not open in front of the list: $(e2e_stack_state)"
e2e_log "the alarm window opened in front: $(e2e_stack_state)"

for method in activate raise click activate; do
  minute_left
  list_over_alarm "$method"
done
minute_left
e2e_snooze_is "$prog" "$ring" 0 ||
  e2e_fail "the ringing task was marked done before \"S n o o z e\""
e2e_press "$alarm" "S n o o z e"
e2e_wait_window_gone 449 153
e2e_expect_running "after the snooze"
e2e_exit_via_option "$main"

# --- the list in the tray ----------------------------------------------------------------------
prog2="$E2E_TMP/prog2"
ring2=20300514091500
ringing_list "$prog2" "$ring2" "Pick up the parcel" Important 2030-05-15 09:01 \
  '2030-05-15 09:00:48' $((12 + 55))
# At the start the window shows beside its icon: "J&ump" takes the icon, then "H&ide" hides
# the window into the tray.
e2e_open_option_menu "$main" >/dev/null
e2e_key u
e2e_until 5 e2e_no_menu || e2e_fail "the option menu stayed open after \"J&ump\""
e2e_wait_tray_icons 0
e2e_open_option_menu "$main" >/dev/null
e2e_key i
e2e_wait_window_gone 729 441
e2e_wait_tray_icons 1
e2e_no_window 449 153 ||
  e2e_fail "the alarm rang before the list was in the tray (the machine is slow)"
alarm=$(e2e_wait_window 449 153 30)
e2e_no_window 729 441 || e2e_log "the ring brought the list back from the tray as well"
# On top of every window but the panels (trayer's dock stays above all).
top_normal()
{
  local id
  for id in $(e2e_stacking | tac); do
    xprop -id "$id" _NET_WM_WINDOW_TYPE | grep -q _NET_WM_WINDOW_TYPE_DOCK && continue
    echo "$id"
    return 0
  done
}
alarm_on_top() { [ "$(top_normal)" = "$(e2e_hex "$alarm")" ] && e2e_is_active "$alarm"; }
took=$(until_ms 3500 alarm_on_top) ||
  e2e_fail "with the list in the tray, the alarm window is not on top and active: $(e2e_stack_state)"
e2e_log "in the tray: the alarm window is on top and active ($(e2e_stack_state))"

# The list back from the tray while it rings, over the alarm window: the next ring wins.
minute_left
e2e_tray_double_click
main=$(e2e_wait_window 729 441 10)
e2e_log "the list is back from the tray: $(e2e_stack_state)"
took=$(until_ms 3500 e2e_above "$alarm" "$main") ||
  e2e_fail "the alarm window is not above the list brought back from the tray: $(e2e_stack_state)"
e2e_log "the alarm window was in front of the list back from the tray after ${took} ms"
list_over_alarm activate
minute_left
e2e_press "$alarm" "S n o o z e"
e2e_wait_window_gone 449 153
e2e_snooze_is "$prog2" "$ring2" 1 ||
  e2e_fail "\"S n o o z e\" did not mark the alarm done"
e2e_log "standard error of kiv: $(e2e_kiv_stderr | paste -sd'|')"
e2e_exit_via_option "$main"
e2e_log "alarm window in front scenario passed"
