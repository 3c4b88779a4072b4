#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The kiv developers
# SPDX-License-Identifier: GPL-3.0-or-later
# Start-up of the real program in a fresh program folder: a good folder opens the task list
# window at its size, centred; a missing or broken kiv.mdb ends the program with a non-zero
# status after a message box (answered with the keyboard) and the same message on stderr.
. "$(dirname "$0")/lib.sh"
e2e_desktop x11 tray atspi

# --- a good folder ---------------------------------------------------------------------------
good="$E2E_TMP/good"
e2e_folder "$good"
e2e_run_kiv "$good"
main=$(e2e_wait_window 729 441)
e2e_geometry "$main"
read -r ax ay aw ah _ < <(xprop -root _NET_WORKAREA | sed 's/.*= //; s/,//g')
want_x=$((ax + (aw - 729) / 2))
want_y=$((ay + (ah - 441) / 2))
if [ $((WX - want_x)) -lt -1 ] || [ $((WX - want_x)) -gt 1 ] ||
  [ $((WY - want_y)) -lt -1 ] || [ $((WY - want_y)) -gt 1 ]; then
  e2e_fail "the main window is at $WX,$WY; centred in the work area ${aw}x${ah}+$ax+$ay it would be at $want_x,$want_y"
fi
# No title bar: the window manager draws no frame around it.
frame=$(e2e_xprop "$main" _NET_FRAME_EXTENTS) || exit 1
frame=${frame#*= }
[ "$frame" = "0, 0, 0, 0" ] || e2e_fail "the main window has a frame ($frame)"
texts=$(e2e_atspi_texts)
for want in "Job ID" "Task Detail" "Grade" "Bell" "Edit" "Create Task" "O p t i o n" "Bell Setup"; do
  grep -qxF "$want" <<<"$texts" || e2e_fail "the main window shows no \"$want\"; it shows: $texts"
done
sleep 2
e2e_expect_running "two seconds after start"
# The option menu's "&Exit" ends it with status 0.
e2e_open_option_menu "$main" >/dev/null
e2e_key e
e2e_wait_exit 10 || e2e_fail "kiv did not end after \"&Exit\""
[ "$E2E_KIV_STATUS" -eq 0 ] || e2e_fail "\"&Exit\" ended kiv with status $E2E_KIV_STATUS"
[ ! -s "$E2E_TMP/kiv.err" ] || e2e_fail "a good start wrote to stderr: $(e2e_kiv_stderr)"

# --- a database that cannot be used ----------------------------------------------------------
# Each case: the message box names the database, Return answers it, the program ends with a
# non-zero status, stderr holds the message, and the file is left as it was.
broken_case()
{
  local name=$1 dir="$E2E_TMP/$1"
  e2e_folder "$dir"
  case $name in
    missing) rm "$dir/kiv.mdb" ;;
    empty) : >"$dir/kiv.mdb" ;;
    not-a-database) printf 'Standard Jet DB, or so it says\r\n' >"$dir/kiv.mdb" ;;
    no-tables)
      rm "$dir/kiv.mdb"
      sqlite3 "$dir/kiv.mdb" 'create table other (x text)'
      ;;
  esac
  local before=absent
  [ -e "$dir/kiv.mdb" ] && before=$(md5sum <"$dir/kiv.mdb")
  e2e_run_kiv "$dir"
  e2e_wait_dialog >/dev/null
  local shown
  shown=$(e2e_atspi_texts dialog)
  grep -qF "kiv.mdb in $dir" <<<"$shown" ||
    e2e_fail "$name: the message box does not name kiv.mdb in $dir; it shows: $shown"
  # Words for the user: neither the statement nor the driver's wording.
  ! grep -qiE 'select |insert |unable to|\[' <<<"$shown" ||
    e2e_fail "$name: the message box shows technical text: $shown"
  if [ "$name" = missing ]; then
    grep -qF "is missing" <<<"$shown" && grep -qF "kivdb init $dir/kiv.mdb" <<<"$shown" ||
      e2e_fail "$name: the message box does not say that the file is missing and how to make one: $shown"
  fi
  # Without a file nothing is loaded: the message is the only window.
  if [ "$name" = missing ]; then
    e2e_no_window 729 441 || e2e_fail "$name: the main window shows beside the failure message"
  fi
  e2e_answer_dialog Return
  e2e_wait_exit 10 || e2e_fail "$name: kiv is still running after the failure message was answered"
  [ "$E2E_KIV_STATUS" -ne 0 ] || e2e_fail "$name: kiv ended with status 0"
  grep -qF "kiv.mdb in $dir" "$E2E_TMP/kiv.err" ||
    e2e_fail "$name: stderr does not name the database: $(e2e_kiv_stderr)"
  local message
  message=$(grep -F "kiv.mdb in $dir" <<<"$shown" | head -n1)
  grep -qF "$message" "$E2E_TMP/kiv.err" ||
    e2e_fail "$name: stderr does not carry the message \"$message\": $(e2e_kiv_stderr)"
  local after=absent
  [ -e "$dir/kiv.mdb" ] && after=$(md5sum <"$dir/kiv.mdb")
  [ "$before" = "$after" ] || e2e_fail "$name: kiv.mdb was changed (before: $before, after: $after)"
  e2e_log "$name: status $E2E_KIV_STATUS, \"$message\""
}

for c in missing empty not-a-database no-tables; do
  broken_case "$c"
done
e2e_log "start-up checks passed"
