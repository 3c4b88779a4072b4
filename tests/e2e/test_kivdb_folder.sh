#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The kiv developers
# SPDX-License-Identifier: GPL-3.0-or-later
# kivdb without a program folder, on a machine where kiv never ran: export, import and sync
# refuse, name the folder the installed kiv would use and the command that makes it, and make
# nothing. "kivdb init" makes that folder (as kiv's first start does); then every report names
# it, and what kivdb imports is in the folder kiv itself uses when started from the build.
. "$(dirname "$0")/lib.sh"
e2e_init
kivdb=$KIV_BUILD_DIR/tools/kivdb
user_folder="$XDG_DATA_HOME/kiv"
cat >"$E2E_TMP/one.ics" <<'ICS'
BEGIN:VCALENDAR
VERSION:2.0
PRODID:-//test//kiv//EN
BEGIN:VTODO
UID:first-hour@test
SUMMARY:Water the plants
END:VTODO
END:VCALENDAR
ICS
mkdir -p "$E2E_TMP/ics"

for args in "export $E2E_TMP/out.ics" "import $E2E_TMP/one.ics" "sync $E2E_TMP/ics"; do
  # shellcheck disable=SC2086 # the words of the command line
  if "$kivdb" $args >"$E2E_TMP/out" 2>"$E2E_TMP/err"; then
    e2e_fail "kivdb $args without a program folder exited 0: $(cat "$E2E_TMP/out")"
  fi
  grep -qF "$user_folder" "$E2E_TMP/err" || e2e_fail "kivdb $args does not name $user_folder: $(cat "$E2E_TMP/err")"
  grep -qF '"kivdb init"' "$E2E_TMP/err" || e2e_fail "kivdb $args does not name kivdb init: $(cat "$E2E_TMP/err")"
  [ ! -e "$user_folder" ] || e2e_fail "kivdb $args made $user_folder"
  [ ! -e "$E2E_TMP/out.ics" ] || e2e_fail "kivdb $args wrote an export of no tasks"
  e2e_log "kivdb $args: $(cat "$E2E_TMP/err")"
done

"$kivdb" init >"$E2E_TMP/out" 2>&1 || e2e_fail "kivdb init failed: $(cat "$E2E_TMP/out")"
[ "$(cat "$E2E_TMP/out")" = "Program folder: $user_folder (made)" ] || e2e_fail "kivdb init said: $(cat "$E2E_TMP/out")"
[ -f "$user_folder/kiv.mdb" ] || e2e_fail "kivdb init did not make the program folder"
"$kivdb" init >"$E2E_TMP/out" 2>&1 || e2e_fail "kivdb init a second time failed: $(cat "$E2E_TMP/out")"
grep -qF "there already" "$E2E_TMP/out" || e2e_fail "kivdb init a second time said: $(cat "$E2E_TMP/out")"

"$kivdb" import "$E2E_TMP/one.ics" >"$E2E_TMP/out" 2>&1 || e2e_fail "kivdb import failed: $(cat "$E2E_TMP/out")"
head -n1 "$E2E_TMP/out" | grep -qxF "Program folder: $user_folder" || e2e_fail "kivdb import does not name its folder: $(cat "$E2E_TMP/out")"
"$kivdb" export "$E2E_TMP/out.ics" >"$E2E_TMP/out" 2>&1 || e2e_fail "kivdb export failed: $(cat "$E2E_TMP/out")"
grep -qxF "Program folder: $user_folder" "$E2E_TMP/out" || e2e_fail "kivdb export does not name its folder: $(cat "$E2E_TMP/out")"
grep -q "SUMMARY:Water the plants" "$E2E_TMP/out.ics" || e2e_fail "the export lacks the imported task"

# kiv started from the build (as make run starts it) shows the imported task.
e2e_desktop x11 tray atspi
[ ! -e "$KIV_BUILD_DIR/program/kiv.mdb" ] || e2e_fail "the build's program folder holds a kiv.mdb: kiv would use that one"
e2e_run_kiv "$KIV_BUILD_DIR/program"
e2e_wait_window 729 441 >/dev/null
listed() { e2e_list_rows | grep -qF "Water the plants"; }
e2e_until 10 listed ||
  e2e_fail "kiv started from the build does not list the task kivdb imported"
e2e_log "kivdb folder scenario passed"
