#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The kiv developers
# SPDX-License-Identifier: GPL-3.0-or-later
# A bell that cannot be heard is told: a user who copied only kiv, without its sound player
# beside it. The alarm window shows and the alarm's notification is sent as always, and one
# more notification, "Bell not heard", names the missing player, once for all the rings of the
# minute.
. "$(dirname "$0")/lib.sh"
e2e_desktop x11 tray atspi sound notify

e2e_watch_notifications

prog="$E2E_TMP/prog"
e2e_folder "$prog"
rm -f "$prog/kivplay" "$prog/kivsound.so"
e2e_add_task "$prog" 20300514081500 "Call the garage" Hot Yes 2030-05-15 09:00
e2e_run_kiv "$prog" '2030-05-15 08:59:50'
main=$(e2e_wait_window 729 441)
alarm=$(e2e_wait_window 449 153 30)
shown=$(e2e_object_text text "Task description")
[ "$shown" = "Call the garage" ] || e2e_fail "the alarm window shows \"$shown\""

# The notifications' texts, one call a line.
calls()
{
  awk '/member=Notify/ {if (c != "") print c; c = ""; n = 1; next}
       n && /^ *string "/ {s = $0; sub(/^ *string "/, "", s); sub(/"$/, "", s); c = c "|" s}
       END {if (c != "") print c}' "$E2E_TMP/log/monitor.log"
}
e2e_until 15 grep -q "Bell not heard" <(calls) || e2e_fail "nothing told that the bell is not heard: $(calls)"
# Several rings of the minute later, it was told once.
sleep 8
e2e_log "notifications: $(calls | paste -sd';' -)"
told=$(calls | grep -c "Bell not heard" || true)
[ "$told" = 1 ] || e2e_fail "\"Bell not heard\" was told $told times: $(calls)"
grep "Bell not heard" <(calls) | grep -qF "$(cd "$prog" && pwd -P)/kivplay is missing" ||
  e2e_fail "\"Bell not heard\" does not name the missing player: $(calls)"
grep -q "|Alarm 09:00|Call the garage" <(calls) || e2e_fail "the alarm's own notification was not sent: $(calls)"
e2e_press "$alarm" "S n o o z e"
e2e_wait_window_gone 449 153
e2e_snooze_is "$prog" "20300514081500" 1 ||
  e2e_fail "\"S n o o z e\" did not mark the alarm done"
e2e_expect_running "after the snooze"
e2e_exit_via_option "$main"
e2e_log "unheard bell scenario passed"
