#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The kiv developers
# SPDX-License-Identifier: GPL-3.0-or-later
# Notifications that do not pile up (dunst): the "Missed alarms" notification is normal news
# (not critical) and "OK" in the missed alarms window takes it off the screen; a "Sync failed"
# notification goes when kiv ends ("&Exit"), so that nothing an ended kiv told stays shown.
. "$(dirname "$0")/lib.sh"
e2e_desktop x11 tray atspi notify

e2e_watch_notifications

prog="$E2E_TMP/prog"
e2e_folder "$prog"
# Passed before the start: told at once.
e2e_add_task "$prog" 20300514081500 "Water the plants on the balcony" Hot Yes 2030-05-15 08:30
# A sync folder that is not there: its failure is told.
echo "$E2E_TMP/no-such-folder" >"$prog/sync.txt"
e2e_run_kiv "$prog" '2030-05-15 09:10:00'
main=$(e2e_wait_window 729 441)
missed=$(e2e_wait_window 449 229 20)

notify_calls() { grep -c 'member=Notify' "$E2E_TMP/log/monitor.log" || true; }
close_calls() { grep -c 'member=CloseNotification' "$E2E_TMP/log/monitor.log" || true; }
e2e_until 15 test "$(notify_calls)" -ge 2 || e2e_fail "kiv sent $(notify_calls) notifications, not the missed report and the sync's failure"
# Each Notify call with its arguments: summary, then the urgency hint's byte.
calls=$(awk '/member=Notify/ {n++; s = 0} n && /^ *string "/ {s++; if (s == 3) print "summary " $0}
             n && /"urgency"/ {getline; print "urgency " $0}' "$E2E_TMP/log/monitor.log")
e2e_log "sent: $(paste -sd' ' <<<"$calls")"
grep -A1 'Missed alarms' <<<"$calls" | grep -q 'byte 1' || e2e_fail "the missed report is not of normal urgency: $calls"
grep -A1 'Sync failed' <<<"$calls" | grep -q 'byte 1' || e2e_fail "the sync's failure is not of normal urgency: $calls"
! grep -q 'byte 2' <<<"$calls" || e2e_fail "a notification is critical while no alarm rings: $calls"
displayed() { [ "$(dunstctl count displayed)" -ge "$1" ]; }
e2e_until 10 displayed 2 || e2e_fail "dunst shows $(dunstctl count displayed) notifications, not 2"

# "OK": the missed report's notification goes, the sync's stays.
e2e_press "$missed" OK
e2e_wait_window_gone 449 229
e2e_until 10 test "$(close_calls)" -ge 1 || e2e_fail "\"OK\" closed no notification"
just_one() { [ "$(dunstctl count displayed)" -eq 1 ]; }
e2e_until 10 just_one || e2e_fail "dunst shows $(dunstctl count displayed) notifications after \"OK\", not 1"
dunstctl history >"$E2E_TMP/history.json"
e2e_log "after \"OK\": $(dunstctl count displayed) shown"

# The end of kiv withdraws what it still shows.
e2e_exit_via_option "$main"
e2e_until 10 test "$(close_calls)" -ge 2 || e2e_fail "the end of kiv closed no notification"
none() { [ "$(dunstctl count displayed)" -eq 0 ]; }
e2e_until 10 none || e2e_fail "dunst still shows $(dunstctl count displayed) notifications of a kiv that has ended"
e2e_log "notification withdrawal scenario passed"
