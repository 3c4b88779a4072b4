#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The kiv developers
# SPDX-License-Identifier: GPL-3.0-or-later
# "Remind me again in 10 minutes": 09:00 rings; the ring's notification offers "In 10 minutes"
# and "Done" (dunst announces actions); the alarm window's context menu opens with the right
# button and with Shift+F10, and its second item moves the alarm to 09:10, pending: the
# window closes, the notification is withdrawn, the bell stops. kiv is ended and started
# again at 09:05, tells nothing, and at 09:10 by its clock the alarm rings again. The clock
# is moved over the minutes in between; nothing waits for them.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/wake.sh"
e2e_desktop x11 tray atspi sound notify
e2e_watch_notifications

prog="$E2E_TMP/prog"
e2e_folder "$prog"
task=20300514081500
e2e_add_task "$prog" "$task" "Take the bread out of the oven" Hot Yes 2030-05-15 09:00
row_of() { e2e_sql "$prog" "select t_date || '|' || t_time || '|' || t_snooze from kiv_master where t_id = '$task'"; }
row_is() { [ "$(row_of)" = "$1" ]; }
printf 'Bell 1\r\n' >"$prog/bell.txt"
menu_window() { e2e_windows | awk '$6 == "POPUP" {print; exit}'; }
menu_shown() { [ -n "$(menu_window)" ]; }

clock_run_kiv "$prog" '2030-05-15 08:59:56'
main=$(e2e_wait_window 729 441)
alarm=$(e2e_wait_window 449 153 30)
e2e_log "09:00 rings"

# The ring's notification carries the two actions, the server having announced them.
notify_calls() { grep -c 'member=Notify' "$E2E_TMP/log/monitor.log" || true; }
e2e_until 15 test "$(notify_calls)" -ge 1 || e2e_fail "kiv sent no notification when the alarm rang"
call=$(awk '/member=Notify/ {n++} n == 1' "$E2E_TMP/log/monitor.log" | sed -n '/array \[/,/\]/p')
for want in remind-10 "In 10 minutes" "done" Done; do
  grep -qxF "      string \"$want\"" <<<"$call" || e2e_fail "the notification offers no \"$want\": $call"
done

# The keys' guard: a second after the window took the focus.
sleep 1.2
e2e_click "$alarm" 120 60 3
e2e_until 5 menu_shown || e2e_fail "the right button opened no menu in the alarm window"
read -r _ mx my mw mh _ < <(menu_window)
e2e_log "menu at $mx,$my, ${mw}x$mh"
# The alarm window with its menu open, for the README.
if [ -n "${KIV_SCREENSHOT_DIR:-}" ]; then
  read -r ax ay aw ah < <(e2e_window_rect "$alarm")
  x0=$((ax < mx ? ax : mx)) y0=$((ay < my ? ay : my))
  x1=$((ax + aw > mx + mw ? ax + aw : mx + mw)) y1=$((ay + ah > my + mh ? ay + ah : my + mh))
  sleep 0.5
  "$E2E_IMPORT" -window root "$E2E_TMP/root.png" 2>>"$E2E_TMP/log/import.log" ||
    e2e_fail "could not take a screenshot"
  mkdir -p "$KIV_SCREENSHOT_DIR"
  "$E2E_CONVERT" "$E2E_TMP/root.png" -crop "$((x1 - x0))x$((y1 - y0))+$x0+$y0" +repage -strip \
    -colors 128 "PNG8:$KIV_SCREENSHOT_DIR/remind-menu.png" || e2e_fail "could not crop the screenshot"
  e2e_log "screenshot $KIV_SCREENSHOT_DIR/remind-menu.png"
fi
# Closed without a choice (a second on: its keys are guarded as the window's are).
sleep 1.2
e2e_key Escape
e2e_until 5 eval '! menu_shown' || e2e_fail "Esc did not close the menu"
[ "$(row_of)" = "2030-05-15|09:00|0" ] || e2e_fail "closing the menu changed the task: $(row_of)"
e2e_no_window 449 153 && e2e_fail "closing the menu closed the alarm window"

# From the keyboard: Shift+F10, then the second item.
e2e_key shift+F10
e2e_until 5 menu_shown || e2e_fail "Shift+F10 opened no menu in the alarm window"
sleep 1.2
e2e_key Down Down Return
clock_before '2030-05-15 09:00:58' || e2e_fail "the choice came after 09:00:58 (the machine is slow)"
e2e_wait_window_gone 449 153
chosen_mark=$(e2e_rec_mark)
[ "$(row_of)" = "2030-05-15|09:10|0" ] || e2e_fail "\"Remind me again in 10 minutes\" left the task at $(row_of)"
e2e_until 10 grep -q 'member=CloseNotification' "$E2E_TMP/log/monitor.log" ||
  e2e_fail "the ring's notification was not withdrawn"
# The ringing is over: the rest of its minute is quiet, and its end marks nothing.
clock_wait_until '2030-05-15 09:01:04'
quiet_mark=$(e2e_rec_mark)
[ "$(row_of)" = "2030-05-15|09:10|0" ] || e2e_fail "the end of the ringing minute changed the task: $(row_of)"
e2e_no_window 449 229 || e2e_fail "the moved alarm was told as missed"
quiet=$(e2e_sound segments "$E2E_REC" "$(awk -v m="$chosen_mark" 'BEGIN { print m + 3 }')" "$quiet_mark")
[ -z "$quiet" ] || e2e_fail "the bell rang on after the choice: $(paste -sd';' <<<"$quiet")"

# Ended and started again before 09:10.
e2e_exit_via_option "$main"
[ "$(row_of)" = "2030-05-15|09:10|0" ] || e2e_fail "the exit changed the moved alarm: $(row_of)"
clock_run_kiv "$prog" '2030-05-15 09:05:00'
main=$(e2e_wait_window 729 441)
sleep 2
e2e_no_window 449 229 || e2e_fail "the start told the moved alarm as missed"
e2e_no_window 449 153 || e2e_fail "the moved alarm rang at 09:05"
# The minutes up to 09:10 pass at once: 3 s before it by the program's clock.
clock_move '2030-05-15 09:09:57'
ring_mark=$(e2e_rec_mark)
alarm=$(e2e_wait_window 449 153 20) || e2e_fail "the reminder did not ring at 09:10"
late=$(awk -v a="$CLOCK_MOVED" -v b="$(uptime_now)" 'BEGIN {printf "%.1f", b - a - 3}')
e2e_log "the reminder's window came ${late}s after 09:10:00 by the program's clock"
awk -v l="$late" 'BEGIN {exit !(l >= -0.5 && l <= 3)}' ||
  e2e_fail "the reminder's window came ${late}s after 09:10:00 by the program's clock"
shown=$(e2e_object_text text "Task description")
[ "$shown" = "Take the bread out of the oven" ] || e2e_fail "the reminder shows \"$shown\""
sleep 3
end_mark=$(e2e_rec_mark)
rings=$(e2e_sound segments "$E2E_REC" "$ring_mark" "$end_mark")
[ -n "$rings" ] || e2e_fail "the reminder's bell was not heard"
e2e_log "rings at 09:10 (start duration peak): $(paste -sd';' <<<"$rings")"
e2e_press "$alarm" "S n o o z e"
e2e_wait_window_gone 449 153
e2e_until 5 row_is "2030-05-15|09:10|1" ||
  e2e_fail "\"S n o o z e\" did not mark the reminder done: $(row_of)"
e2e_expect_running "after the reminder"
e2e_exit_via_option "$main"
e2e_log "remind me again scenario passed"
