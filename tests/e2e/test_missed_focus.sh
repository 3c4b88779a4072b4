#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The kiv developers
# SPDX-License-Identifier: GPL-3.0-or-later
# The "Missed alarms" window opens by itself while the user types in another program (xev):
# an alarm rings its minute out unanswered while the user, after its first ring, has turned
# to xev. When the minute ends the window comes up in front, but every key typed goes on
# reaching xev, none presses "OK", and the line stays unread (in the window and in
# kiv.state). Turned to, the window drops the keys of its first second; later ones answer.
. "$(dirname "$0")/lib.sh"
e2e_desktop x11 tray
e2e_need xev


prog="$E2E_TMP/prog"
e2e_folder "$prog"
ring=20300514081500
e2e_add_task "$prog" "$ring" "Call the landlord" Hot Yes 2030-05-15 09:00

e2e_start_xev
other=$E2E_XEV

# Started late in the alarm's minute: it rings at once, and the minute ends 12 s later.
e2e_run_kiv "$prog" '2030-05-15 09:00:46'
alarm=$(e2e_wait_window 449 153 30)
e2e_until 5 e2e_is_active "$alarm" || e2e_fail "the first ring did not make the alarm window active"

# The user turns to xev and types through the end of the minute.
xdotool windowactivate "$other" || true
e2e_until 5 e2e_is_active "$other" || e2e_fail "xev did not take the focus"
before=$(e2e_xev_keys)
sent=0
missed=""
end=$((SECONDS + 40))
while [ "$SECONDS" -lt "$end" ]; do
  xdotool type --delay 40 "a b c "
  sent=$((sent + 6))
  if [ -z "$missed" ]; then
    missed=$(e2e_windows | awk '$4 == 449 && $5 == 229 {print $1; exit}')
    [ -n "$missed" ] && end=$((SECONDS + 4))
  fi
done
got=$(($(e2e_xev_keys) - before))
e2e_log "typed $sent keys (spaces among them) while the missed alarms window opened; xev got $got"
[ "$got" -eq "$sent" ] || e2e_fail "xev received $got of the $sent keys: the missed alarms window took some"
[ -n "$missed" ] || e2e_fail "the missed alarms window was not seen after the minute ended (a key closed it at once?)"
[ "$(e2e_active_window)" = "$(e2e_hex "$other")" ] ||
  e2e_fail "the missed alarms window took the focus: active $(e2e_active_window), xev $(e2e_hex "$other")"
e2e_no_window 449 229 && e2e_fail "the missed alarms window is gone: a key pressed \"OK\""
e2e_above "$missed" "$other" || e2e_fail "the missed alarms window is not in front of xev: $(e2e_stacking | paste -sd' ')"
unread() { grep -q "^line.*=$ring" "$prog/kiv.state"; }
unread || e2e_fail "the unread line is gone from kiv.state"

# Turned to by a click on its list, the first second's keys press nothing.
e2e_click "$missed" 200 60
e2e_until 5 e2e_is_active "$missed" || e2e_fail "the missed alarms window did not take the focus on a click"
e2e_key Escape
e2e_key Tab space
sleep 0.5
e2e_no_window 449 229 && e2e_fail "a key right after the window got the focus pressed \"OK\""
unread || e2e_fail "a key right after the window got the focus read the line"
sleep 1
e2e_key Escape
e2e_wait_window_gone 449 229
read_out() { ! unread; }
e2e_until 5 read_out || e2e_fail "\"OK\" left the line in kiv.state"
e2e_expect_running "after \"OK\""
e2e_log "missed window focus scenario passed"
