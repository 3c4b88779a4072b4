#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The kiv developers
# SPDX-License-Identifier: GPL-3.0-or-later
# The X server goes away under kiv in an X11 session (no Wayland display to go on with): kiv
# ends, and says on standard error that it rings no alarm until it is started again. It says
# so on the desktop too, in a notification of normal urgency (critical is for a ringing alarm).
. "$(dirname "$0")/lib.sh"
e2e_desktop x11 atspi notify

e2e_watch_notifications

prog="$E2E_TMP/prog"
e2e_folder "$prog"
e2e_add_task "$prog" 20300514081500 "Water the plants on the balcony" Hot Yes 2030-05-15 09:10
e2e_run_kiv "$prog" '2030-05-15 09:00:00'
e2e_wait_window 729 441 >/dev/null
sleep 11
for entry in "${E2E_STARTED[@]}"; do
  [ "${entry#*:}" = xvfb ] && kill -KILL "${entry%%:*}"
done
e2e_wait_exit 15 || e2e_fail "kiv still runs after its X server went"
e2e_log "kiv ended with status $E2E_KIV_STATUS; stderr: $(e2e_kiv_stderr | paste -sd'|')"
grep -qx "kiv: the X display is gone; kiv has ended and rings no alarm until it is started again" \
  "$E2E_TMP/kiv.err" || e2e_fail "kiv ended without saying why: $(e2e_kiv_stderr)"
[ "$E2E_KIV_STATUS" -ne 0 ] || e2e_fail "kiv ended with status 0 after losing its display"

# The notification's call, one argument a line; dunst, an X client, may have gone with the
# server, but the bus carried the call.
ended=$(awk '/^(method call|method return|signal|error)/ {block = ""} {block = block $0 "\n"}
  /string "kiv has ended"/ {found = 1} found && /int32 -1/ {printf "%s", block; exit}' \
  "$E2E_TMP/log/monitor.log")
[ -n "$ended" ] || e2e_fail "kiv sent no notification that it has ended: $(cat "$E2E_TMP/log/monitor.log")"
e2e_log "the notification: $(paste -sd' ' <<<"$ended")"
grep -qF 'no alarm rings until kiv is started again' <<<"$ended" ||
  e2e_fail "the notification does not say that no alarm rings: $ended"
grep -A1 '"urgency"' <<<"$ended" | grep -q 'byte 1' || e2e_fail "the notification is not of normal urgency: $ended"
