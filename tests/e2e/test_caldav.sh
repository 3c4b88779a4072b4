#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The kiv developers
# SPDX-License-Identifier: GPL-3.0-or-later
# One task list on two machines through a CalDAV server: Radicale on the loopback, program
# folders A and B, each with its own folder of .ics files and vdirsyncer between that folder
# and the server, kivdb sync between the folder and the tasks. A task made on A reaches B; a
# snooze on B reaches A as ACKNOWLEDGED; a deletion and a conflicting edit end as the sync's
# rules say, nothing lost; a server that is down makes vdirsyncer fail and says why, while
# kivdb goes on working.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/caldav.sh"
e2e_init
caldav_start_server

kivdb=$KIV_BUILD_DIR/tools/kivdb
A=$E2E_TMP/A
B=$E2E_TMP/B
e2e_folder "$A"
e2e_folder "$B"
caldav_vdir_config A "$E2E_TMP/icsA"
caldav_vdir_config B "$E2E_TMP/icsB"
for m in A B; do
  caldav_vdir "$m" discover >/dev/null || e2e_fail "vdirsyncer discover failed for $m"
  caldav_vdir "$m" sync >/dev/null || e2e_fail "vdirsyncer sync failed for $m on an empty list"
done
for m in A B; do
  [ -d "$E2E_TMP/ics$m/tasks" ] || e2e_fail "vdirsyncer discover made no local collection for $m"
done

# One machine's round: the server's news into the folder, the folder and the tasks equal,
# then the folder's news to the server.
machine_sync()
{
  local m=$1 folder=$E2E_TMP/$1
  caldav_vdir "$m" sync >/dev/null || e2e_fail "vdirsyncer sync (pull) failed for $m"
  "$kivdb" sync "$E2E_TMP/ics$m/tasks" "$folder" >>"$E2E_TMP/log/kivdb.log" 2>&1 ||
    e2e_fail "kivdb sync failed for $m: $(tail -3 "$E2E_TMP/log/kivdb.log")"
  caldav_vdir "$m" sync >/dev/null || e2e_fail "vdirsyncer sync (push) failed for $m"
}
row() { e2e_sql "$1" "select t_desc || '|' || t_snooze from kiv_master where t_id = '$2'"; }
descs() { e2e_sql "$1" "select t_desc from kiv_master order by t_desc"; }

# A task made on A shows on B, under the same id.
e2e_add_task "$A" 20300515090000 "Call the dentist" Hot Yes 2030-05-15 09:00 0
e2e_add_task "$A" 20300515090100 "Water the plants" Normal Yes 2030-05-15 10:00 0
e2e_add_task "$A" 20300515090200 "Draft the report" Important No 2030-05-16 11:00 0
machine_sync A
[ "$(caldav_ics_files "$E2E_TMP/icsA/tasks" | grep -c .)" -eq 3 ] || e2e_fail "A's folder lacks its tasks"
machine_sync B
[ "$(row "$B" 20300515090000)" = "Call the dentist|0" ] ||
  e2e_fail "A's task did not reach B: $(e2e_sql "$B" 'select * from kiv_master')"
[ "$(e2e_sql "$B" 'select count(*) from kiv_master')" -eq 3 ] || e2e_fail "B does not hold A's three tasks"

# A snooze on B reaches A as ACKNOWLEDGED: A's alarm is done.
e2e_sql "$B" "update kiv_master set t_snooze = '1' where t_id = '20300515090000'"
machine_sync B
grep -l '^UID:20300515090000' "$E2E_TMP/icsB/tasks/"*.ics | xargs grep -q '^ACKNOWLEDGED' ||
  e2e_fail "B's file of the snoozed task carries no ACKNOWLEDGED"
machine_sync A
[ "$(row "$A" 20300515090000)" = "Call the dentist|1" ] ||
  e2e_fail "B's snooze did not reach A: $(row "$A" 20300515090000)"

# A deletion on B, of a task A did not change since: gone on A.
e2e_sql "$B" "delete from kiv_master where t_id = '20300515090100'"
machine_sync B
machine_sync A
[ -z "$(row "$A" 20300515090100)" ] || e2e_fail "B's deletion did not reach A"

# Both change one task: the later change wins on both, the other is kept, marked.
e2e_sql "$A" "update kiv_master set t_desc = 'Draft the report (A)' where t_id = '20300515090200'"
touch -d '-1 hour' "$A/kiv.mdb"
machine_sync A
e2e_sql "$B" "update kiv_master set t_desc = 'Draft the report (B)' where t_id = '20300515090200'"
machine_sync B
machine_sync A
expected=$(printf '%s\n' 'Call the dentist' 'Draft the report (B)' '[Conflicting copy] Draft the report (A)')
for m in A B; do
  machine_sync "$m"
  [ "$(descs "$E2E_TMP/$m")" = "$expected" ] ||
    e2e_fail "after the conflict $m holds: $(descs "$E2E_TMP/$m")"
done
[ "$(row "$A" 20300515090200)" = "Draft the report (B)|0" ] ||
  e2e_fail "the later edit did not keep the task's id on A"

# A deletion on B of a task A changed since: A's version stays, and comes back to B.
e2e_sql "$B" "delete from kiv_master where t_id = '20300515090200'"
e2e_sql "$A" "update kiv_master set t_desc = 'Draft the report, final' where t_id = '20300515090200'"
machine_sync B
machine_sync A
machine_sync B
for m in A B; do
  [ "$(row "$E2E_TMP/$m" 20300515090200)" = "Draft the report, final|0" ] ||
    e2e_fail "a changed task was dropped for a deletion on the other machine ($m)"
done

# The server down: vdirsyncer fails and says why; kivdb sync and the tasks go on.
caldav_stop_server
e2e_add_task "$A" 20300515090300 "Offline task" Normal No 2030-05-17 08:00 0
if out=$(caldav_vdir A sync); then
  e2e_fail "vdirsyncer sync succeeded with the server down"
fi
grep -qi 'connect\|refused' <<<"$out" || e2e_fail "vdirsyncer's failure does not say why: $out"
"$kivdb" sync "$E2E_TMP/icsA/tasks" "$A" >/dev/null || e2e_fail "kivdb sync failed with the server down"
grep -q '^UID:20300515090300' "$E2E_TMP/icsA/tasks/"*.ics ||
  e2e_fail "kivdb sync did not write the new task's file with the server down"
# Back up: the task made meanwhile reaches B.
caldav_restart_server
machine_sync A
machine_sync B
[ "$(row "$B" 20300515090300)" = "Offline task|0" ] || e2e_fail "the task made while the server was down did not reach B"
e2e_log "CalDAV sharing between two folders works"
