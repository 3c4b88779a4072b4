#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The kiv developers
# SPDX-License-Identifier: GPL-3.0-or-later
# Missed alarms on the real program. An alarm whose time passed before the start is marked
# done at the start and told in the "Missed alarms" window ("the program was not running");
# "OK" closes it. An alarm whose minute comes while the new task window is open rings all the
# same, in front of it; nobody snoozes it, so when its minute is over it is marked done and
# told ("rang for a minute without a snooze"), the new task window still open. A later alarm
# is left pending, and kiv keeps running after "OK".
. "$(dirname "$0")/lib.sh"
e2e_desktop x11 tray atspi sound

prog="$E2E_TMP/prog"
e2e_folder "$prog"
past=20300514080000
past_desc="Water the office plants"
open=20300514081500
open_desc="Send the weekly report to Marta"
later=20300514083000
e2e_add_task "$prog" "$past" "$past_desc" Normal Yes 2030-05-15 08:50
e2e_add_task "$prog" "$open" "$open_desc" Important Yes 2030-05-15 09:01
e2e_add_task "$prog" "$later" "Stretch your legs" Normal Yes 2030-05-15 09:30


# The "Missed alarms" window: 6735 x 3435 twips.
MW=449 MH=229
missed_shown() { ! e2e_no_window "$MW" "$MH"; }
alarm_shown() { ! e2e_no_window 449 153; }

# Checks the shown "Missed alarms" window through the accessibility interface: its name,
# title label, list and button; the list's lines in $ITEMS.
check_missed_window()
{
  local tree block want
  # Its controls reach the accessibility bus a moment after the window maps.
  e2e_until 10 e2e_atspi items "Missed alarms list" ||
    e2e_fail "$1: no showing list named \"Missed alarms list\"; the tree: $(e2e_atspi tree)"
  tree=$(e2e_atspi tree) || e2e_fail "could not read the accessible tree ($1)"
  # The window and its own controls (the lines below it, one level deeper).
  block=$(awk -F' [|] ' '/^  [^ ]/ { inside = ($2 == "Missed alarms" && $5 ~ /showing/) }
    inside' <<<"$tree")
  [ -n "$block" ] ||
    e2e_fail "$1: no showing window named \"Missed alarms\"; the windows: $(grep -E '^  [a-z]' <<<"$tree" | paste -sd';')"
  for want in "label|Missed alarms" "list|Missed alarms list" "push button|OK"; do
    awk -F' [|] ' -v r="${want%%|*}" -v n="${want#*|}" '{ sub(/^ */, "", $1) }
      $1 == r && $2 == n && $5 ~ /showing/ { f = 1 } END { exit !f }' <<<"$block" ||
      e2e_fail "$1: the \"Missed alarms\" window shows no ${want%%|*} \"${want#*|}\"; it holds: $block"
  done
  ITEMS=$(e2e_atspi items "Missed alarms list") ||
    e2e_fail "$1: no showing list named \"Missed alarms list\""
  e2e_check_names "$1"
}

# WHEN: within WAIT seconds the "Missed alarms" window shows (in $missed), and within MARK
# seconds the alarm of task ID is marked done; the window's list holds one line, which tells
# that alarm: its TIME, DESCRIPTION and REASON.
expect_missed()
{
  local when=$1 wait=$2 mark=$3 id=$4 time=$5 desc=$6 reason=$7 want
  missed=$(e2e_wait_window "$MW" "$MH" "$wait")
  e2e_until "$mark" e2e_snooze_is "$prog" "$id" 1 ||
    e2e_fail "the alarm of $time is not marked done $when (t_snooze = $(e2e_snooze_of "$prog" "$id"))"
  check_missed_window "$when"
  e2e_log "missed $when: $(paste -sd'|' <<<"$ITEMS")"
  [ "$(grep -c . <<<"$ITEMS")" -eq 1 ] || e2e_fail "the list holds not one line but: $ITEMS"
  for want in "$time" "$desc" "$reason"; do
    grep -qF -- "$want" <<<"$ITEMS" || e2e_fail "the line \"$ITEMS\" does not say \"$want\""
  done
}

# --- an alarm past before the start ----------------------------------------------------------
# The clock starts at 09:00:45: 08:50 is past, 09:01 is 15 seconds away.
start_ns=$(date +%s%N)
e2e_run_kiv "$prog" '2030-05-15 09:00:45'
# Real time at which the program's clock shows S seconds after 09:00:45.
at_fake() { echo $((start_ns + $1 * 1000000000)); }
main=$(e2e_wait_window 729 441)
expect_missed "at the start" 15 5 "$past" 08:50 "$past_desc" "the program was not running"
e2e_snooze_is "$prog" "$open" 0 || e2e_fail "the start marked the alarm of 09:01 (t_snooze = $(e2e_snooze_of "$prog" "$open"))"
e2e_screenshot "$missed" missed-window
e2e_press "$missed" OK
e2e_wait_window_gone "$MW" "$MH"
e2e_expect_running "after \"OK\""
main=$(e2e_wait_window 729 441 5)

# --- an alarm whose minute comes while the new task window is open ----------------------------
[ "$(date +%s%N)" -lt "$(at_fake 12)" ] ||
  e2e_fail "the test came too late to open the new task window before 09:01 (the machine is slow)"
alarm_shown && e2e_fail "an alarm window showed before 09:01"
e2e_press "$main" "Create Task"
newtask=$(e2e_wait_window 419 200)
e2e_wait_window_gone 729 441
[ "$(date +%s%N)" -lt "$(at_fake 15)" ] ||
  e2e_fail "the new task window opened only after 09:01 (the machine is slow)"
e2e_log "the new task window is open; waiting for 09:01"
# 09:01 rings behind the window, which stays open.
e2e_wait_window 449 153 25 >/dev/null
e2e_no_window 419 200 && e2e_fail "the new task window went away when the alarm rang"
e2e_snooze_is "$prog" "$open" 0 || e2e_fail "the alarm of 09:01 was marked while it rang (t_snooze = $(e2e_snooze_of "$prog" "$open"))"
# Its minute over, unanswered: marked done and told, the new task window still open.
expect_missed "after its minute" 70 10 "$open" 09:01 "$open_desc" "rang for a minute without a snooze"
e2e_no_window 419 200 && e2e_fail "the new task window went away when the missed alarm was told"
e2e_snooze_is "$prog" "$later" 0 || e2e_fail "the alarm of 09:30 was marked (t_snooze = $(e2e_snooze_of "$prog" "$later"))"

# Read, and the alarm window closed (its snooze finds the alarm done already); then "Close".
e2e_press "$missed" OK
e2e_wait_window_gone "$MW" "$MH"
e2e_expect_running "after \"OK\""
e2e_press "$(e2e_wait_window 449 153 5)" "S n o o z e"
e2e_wait_window_gone 449 153
e2e_press "$newtask" Close
main=$(e2e_wait_window 729 441 15)
e2e_wait_window_gone 419 200
[ "$(e2e_list_rows | grep -c .)" -eq 3 ] || e2e_fail "the list does not show the three tasks: $(e2e_list_rows)"
e2e_log "standard error of kiv: $(e2e_kiv_stderr | paste -sd'|')"
e2e_exit_via_option "$main"
e2e_log "missed alarms scenario passed"
