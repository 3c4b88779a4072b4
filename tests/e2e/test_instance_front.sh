#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The kiv developers
# SPDX-License-Identifier: GPL-3.0-or-later
# A second start brings the running program's window in front, also when it shows but another
# program's window covers it, and so does a double-click on the tray icon; the second start
# ends with status 0 and never makes a second process or icon. The socket lies in the user's
# runtime folder, the lock of kiv.mdb in the user's own folder of /tmp, both with mode 0600.
. "$(dirname "$0")/lib.sh"
e2e_desktop x11 tray atspi


prog="$E2E_TMP/prog"
e2e_folder "$prog"
e2e_run_kiv "$prog"
main=$(e2e_wait_window 729 441)
sock=$(e2e_instance_socket "$prog")
case $sock in "$XDG_RUNTIME_DIR"/*) ;; *) e2e_fail "the socket $sock is not in XDG_RUNTIME_DIR $XDG_RUNTIME_DIR" ;; esac
e2e_until 10 test -S "$sock" || e2e_fail "no single-instance socket at $sock"
# The lock of kiv.mdb in the user's own folder of /tmp, naming the socket for later starts.
lock=$(grep -lxF "$sock" /tmp/kiv-"$(id -u)"/kiv-db-*.lock 2>/dev/null | head -n1) ||
  e2e_fail "no lock file of kiv.mdb in /tmp/kiv-$(id -u) names the socket $sock"
[ "$(stat -c %a "$(dirname "$lock")")" = 700 ] || e2e_fail "$(dirname "$lock") has mode $(stat -c %a "$(dirname "$lock")")"
for f in "$sock" "$lock"; do
  [ "$(stat -c %a "$f")" = 600 ] || e2e_fail "$f has mode $(stat -c %a "$f"), not 600"
done
[ "$(stat -c %a "$prog/kiv.mdb")" = 600 ] || e2e_fail "kiv.mdb has mode $(stat -c %a "$prog/kiv.mdb")"

# Another program's window over the list, active, as a user's click would leave it.
cover()
{
  xmessage -geometry 900x600+100+80 "a window over kiv's" >>"$E2E_TMP/log/xmessage.log" 2>&1 &
  COVER_PID=$!
  E2E_STARTED+=("$COVER_PID:xmessage")
  e2e_until 10 xdotool search --name '^xmessage$' || e2e_fail "xmessage did not show"
  other=$(xdotool search --name '^xmessage$' | head -n1)
  xdotool windowactivate --sync "$other" >/dev/null 2>&1 || true
  e2e_click "$other" 450 300
  e2e_until 5 e2e_in_front "$other" "$main" || e2e_fail "the other window is not over the list: $(e2e_stack_state)"
}
# Only this test's own xmessage (other tests run theirs side by side).
uncover() { e2e_stop_pid "$COVER_PID"; e2e_until 5 test -z "$(xdotool search --name '^xmessage$')" || true; }

second_start()
{
  local status=0
  (cd / && exec timeout 20 "$prog/kiv") >"$E2E_TMP/second.out" 2>&1 || status=$?
  [ "$status" -eq 0 ] || e2e_fail "$1: the second start ended with status $status: $(cat "$E2E_TMP/second.out")"
  [ ! -s "$E2E_TMP/second.out" ] || e2e_fail "$1: the second start wrote: $(cat "$E2E_TMP/second.out")"
  [ "$(e2e_kiv_processes "$prog")" = "$E2E_KIV_PID" ] ||
    e2e_fail "$1: kiv processes: $(e2e_kiv_processes "$prog" | paste -sd' ')"
}

# Shown beside its icon after the load, covered: a second start puts it in front, the icon
# goes as with a double-click.
cover
second_start "shown with its icon, covered"
e2e_until 5 e2e_in_front "$main" "$other" || e2e_fail "a second start left the covered list behind: $(e2e_stack_state)"
e2e_wait_tray_icons 0
e2e_log "a second start brought the covered list in front"

# Shown without its icon, covered.
cover
second_start "shown without icon, covered"
e2e_until 5 e2e_in_front "$main" "$other" || e2e_fail "a second start left the covered list behind (no icon): $(e2e_stack_state)"
e2e_wait_tray_icons 0

# In the tray: a second start shows it in front of the other window.
e2e_open_option_menu "$main" >/dev/null
e2e_key i
e2e_wait_window_gone 729 441
e2e_wait_tray_icons 1
second_start "in the tray, another window active"
main=$(e2e_wait_window 729 441)
e2e_until 5 e2e_in_front "$main" "$other" || e2e_fail "a second start did not show the list in front: $(e2e_stack_state)"
e2e_wait_tray_icons 0

# The tray's double-click on a covered list (shown with its icon again after "H&ide", "J&ump"
# is not it: the icon is there only while hidden, so hide, come back by the icon, cover).
e2e_open_option_menu "$main" >/dev/null
e2e_key i
e2e_wait_window_gone 729 441
e2e_wait_tray_icons 1
e2e_tray_double_click
main=$(e2e_wait_window 729 441)
e2e_until 5 e2e_in_front "$main" "$other" || e2e_fail "the tray's double-click did not show the list in front: $(e2e_stack_state)"
e2e_wait_tray_icons 0
uncover

main=$(e2e_wait_window 729 441)
e2e_exit_via_option "$main"
[ ! -s "$E2E_TMP/kiv.err" ] || e2e_fail "kiv wrote to stderr: $(e2e_kiv_stderr)"
e2e_log "second starts and the tray bring the window in front"
