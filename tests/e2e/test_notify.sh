#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The kiv developers
# SPDX-License-Identifier: GPL-3.0-or-later
# Desktop notifications with a real server (dunst): when an alarm rings, a notification from
# kiv carries the task's description and the alarm's time, urgency critical, and dunst shows
# it beside the alarm window, which opens as always. The snooze takes it off the screen
# again (CloseNotification with the id dunst gave it).
. "$(dirname "$0")/lib.sh"
e2e_desktop x11 tray atspi sound notify

e2e_watch_notifications

prog="$E2E_TMP/prog"
e2e_folder "$prog"
e2e_add_task "$prog" 20300514081500 "Water the plants on the balcony" Hot Yes 2030-05-15 09:00
e2e_run_kiv "$prog" '2030-05-15 08:59:52'
main=$(e2e_wait_window 729 441)
alarm=$(e2e_wait_window 449 153 30)

# The call kiv made: dbus-monitor prints its arguments one per line.
notify_calls() { grep -c 'member=Notify' "$E2E_TMP/log/monitor.log" || true; }
e2e_until 15 test "$(notify_calls)" -ge 1 || e2e_fail "kiv sent no notification when the alarm rang"
call=$(awk '/member=Notify/ {n++} n == 1' "$E2E_TMP/log/monitor.log" | head -n 12)
strings=$(sed -n 's/^ *string "\(.*\)"$/\1/p' <<<"$call")
[ "$(head -n1 <<<"$strings")" = kiv ] || e2e_fail "the notification's application is not kiv: $call"
grep -qF "Water the plants on the balcony" <<<"$strings" ||
  e2e_fail "the notification does not carry the task's description: $call"
grep -qF "09:00" <<<"$strings" || e2e_fail "the notification does not carry the alarm's time: $call"
hints=$(awk '/member=/ {n += /member=Notify/ ? 1 : (n == 1 ? 1 : 0)} n == 1' "$E2E_TMP/log/monitor.log")
grep -A1 '"urgency"' <<<"$hints" | grep -q 'byte 2' || e2e_fail "the notification is not critical: $hints"

# dunst shows it.
displayed() { [ "$(dunstctl count displayed)" -ge 1 ]; }
e2e_until 10 displayed || e2e_fail "dunst shows no notification (count: $(dunstctl count displayed))"
e2e_until 10 xdotool search --onlyvisible --class '^Dunst$' || e2e_fail "dunst's window is not shown"
e2e_log "notifications sent during the ring: $(notify_calls)"
e2e_screenshot root notification-beside-alarm 0.5
e2e_expect_running "after the notification"

# dunst keeps a critical notification until it is closed (timeout 0): only kiv takes it away.
shown=$(dunstctl count displayed)
e2e_press "$alarm" "S n o o z e"
e2e_wait_window_gone 449 153
close_calls() { grep -c 'member=CloseNotification' "$E2E_TMP/log/monitor.log" || true; }
e2e_until 10 test "$(close_calls)" -ge 1 || e2e_fail "the snooze closed no notification"
none_displayed() { [ "$(dunstctl count displayed)" -eq 0 ]; }
e2e_until 10 none_displayed ||
  e2e_fail "dunst still shows $(dunstctl count displayed) notifications after the snooze"
e2e_log "notifications shown before the snooze: $shown; after it: $(dunstctl count displayed)"
awk '/member=CloseNotification/ {getline; print "e2e closed: " $0}' "$E2E_TMP/log/monitor.log" >&2
e2e_expect_running "after the snooze"
e2e_exit_via_option "$main"
