#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The kiv developers
# SPDX-License-Identifier: GPL-3.0-or-later
# One scheduler per kiv.mdb, whatever way a second start reaches it: without XDG_RUNTIME_DIR
# beside a kiv with it, with another runtime folder, from another program folder whose kiv.mdb
# is a symlink or a hard link to the running one's. Each second start ends with status 0
# within a few seconds and brings the running kiv's window back; no second kiv runs.
. "$(dirname "$0")/lib.sh"
e2e_desktop x11 tray atspi

prog="$E2E_TMP/prog"
linked="$E2E_TMP/linked"
hard="$E2E_TMP/hard"
for f in "$prog" "$linked" "$hard"; do e2e_folder "$f"; done
e2e_add_task "$prog" 20300514081500 "Renew the parking permit" Important Yes 2030-05-20 09:30
rm "$linked/kiv.mdb" "$hard/kiv.mdb"
ln -s "$prog/kiv.mdb" "$linked/kiv.mdb"
ln "$prog/kiv.mdb" "$hard/kiv.mdb"
other_run="$E2E_TMP/run2"
mkdir -m 700 "$other_run"

all_kiv() { for f in "$prog" "$linked" "$hard"; do e2e_kiv_processes "$f"; done; }

# To the tray as a user would from either state: after a load the window shows beside its
# icon and the menu offers "J&ump" (icon away), then "H&ide".
to_tray()
{
  local main
  main=$(e2e_wait_window 729 441)
  if [ "$(e2e_tray_icon_count)" -eq 1 ]; then
    e2e_open_option_menu "$main" >/dev/null
    e2e_key u
    e2e_wait_tray_icons 0
  fi
  main=$(e2e_wait_window 729 441)
  e2e_open_option_menu "$main" >/dev/null
  e2e_key i
  e2e_wait_window_gone 729 441
  e2e_wait_tray_icons 1
}

# WHAT: the second start, a command; it ends at once and the first one's window is back.
second_start()
{
  local what=$1 status=0 started took
  shift
  to_tray
  started=$(date +%s%N)
  (cd / && exec timeout 20 "$@") >"$E2E_TMP/second.out" 2>&1 || status=$?
  took=$((($(date +%s%N) - started) / 1000000))
  e2e_log "$what: the second start took $took ms, status $status"
  [ "$status" -eq 0 ] || e2e_fail "$what: the second start ended with status $status (a second kiv ran): $(cat "$E2E_TMP/second.out")"
  [ "$took" -le 6000 ] || e2e_fail "$what: the second start took $took ms"
  e2e_until 10 eval '! e2e_no_window 729 441' || e2e_fail "$what: the running kiv's window is not back"
  [ "$(all_kiv | paste -sd' ')" = "$E2E_KIV_PID" ] ||
    e2e_fail "$what: kiv processes: $(all_kiv | paste -sd' ')"
  e2e_fault "one scheduler per kiv.mdb: $what" yes 0
}

e2e_run_kiv "$prog"
main=$(e2e_wait_window 729 441)
second_start "without XDG_RUNTIME_DIR" env -u XDG_RUNTIME_DIR "$prog/kiv"
second_start "another runtime folder" env XDG_RUNTIME_DIR="$other_run" "$prog/kiv"
second_start "kiv.mdb a symlink in another program folder" "$linked/kiv"
second_start "kiv.mdb a hard link in another program folder" "$hard/kiv"
e2e_expect_running "after the second starts"
main=$(e2e_wait_window 729 441)
e2e_exit_via_option "$main"
e2e_log "one kiv per database passed"
