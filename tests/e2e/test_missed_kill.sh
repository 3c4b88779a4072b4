#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The kiv developers
# SPDX-License-Identifier: GPL-3.0-or-later
# The missed report lasts until it is read. An alarm past before the start is told in the
# "Missed alarms" window; the program is killed (SIGKILL) with the window open, unread. The
# next start shows the same line again, with its reason, though the alarm is already done;
# after "OK" a further kill and start show nothing.
. "$(dirname "$0")/lib.sh"
e2e_desktop x11 tray atspi

prog="$E2E_TMP/prog"
e2e_folder "$prog"
past=20300514080000
past_desc="Water the office plants"
e2e_add_task "$prog" "$past" "$past_desc" Normal Yes 2030-05-15 08:50
e2e_add_task "$prog" 20300514083000 "Stretch your legs" Normal Yes 2030-05-15 11:30

MW=449 MH=229

# WHEN: the "Missed alarms" window shows one line, which tells 08:50 as not running.
expect_line()
{
  local items want
  missed=$(e2e_wait_window "$MW" "$MH" 20)
  e2e_until 10 e2e_atspi items "Missed alarms list" ||
    e2e_fail "$1: no list named \"Missed alarms list\"; the tree: $(e2e_atspi tree)"
  items=$(e2e_atspi items "Missed alarms list")
  e2e_log "missed $1: $(paste -sd'|' <<<"$items")"
  [ "$(grep -c . <<<"$items")" -eq 1 ] || e2e_fail "$1: the list holds not one line but: $items"
  for want in 08:50 "$past_desc" "the program was not running"; do
    grep -qF -- "$want" <<<"$items" || e2e_fail "$1: the line \"$items\" does not say \"$want\""
  done
}

kill_kiv()
{
  local pid
  # kiv itself, not the faketime that started it.
  for pid in $(e2e_kiv_processes "$prog"); do kill -KILL "$pid"; done
  e2e_until 10 eval '[ -z "$(e2e_kiv_processes "$prog")" ]' || e2e_fail "kiv did not end on SIGKILL"
  e2e_wait_exit 10 || e2e_fail "kiv's faketime did not end after it"
  e2e_wait_window_gone "$MW" "$MH"
  e2e_log "kiv killed ($1)"
}

e2e_run_kiv "$prog" '2030-05-15 09:00:45'
e2e_wait_window 729 441 >/dev/null
expect_line "at the first start"
e2e_snooze_is "$prog" "$past" 1 || e2e_fail "the alarm of 08:50 was not marked done at the start"
kill_kiv "the report unread"

# Unread: shown again, with the alarm already done.
e2e_run_kiv "$prog" '2030-05-15 09:03:00'
e2e_wait_window 729 441 >/dev/null
expect_line "after the kill"
e2e_press "$missed" OK
e2e_wait_window_gone "$MW" "$MH"
e2e_expect_running "after \"OK\""
kill_kiv "the report read"

# Read: not shown again.
e2e_run_kiv "$prog" '2030-05-15 09:05:00'
main=$(e2e_wait_window 729 441)
end=$((SECONDS + 8))
while [ "$SECONDS" -lt "$end" ]; do
  e2e_no_window "$MW" "$MH" || e2e_fail "the report read before the kill was shown again"
  sleep 0.3
done
e2e_exit_via_option "$main"
e2e_log "missed report kill scenario passed"
