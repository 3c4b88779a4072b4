#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The kiv developers
# SPDX-License-Identifier: GPL-3.0-or-later
# One task list on two machines through a CalDAV server: Radicale on the loopback, program
# folders A and B, each with its own folder of .ics files and vdirsyncer between that folder
# and the server, kivdb sync between the folder and the tasks. A task made on A reaches B; a
# snooze on B reaches A as ACKNOWLEDGED; a deletion and a conflicting edit (seen by kivdb sync,
# or by vdirsyncer first) end as the sync's rules say, nothing lost; a server that is down makes vdirsyncer fail and says why, while
# kivdb goes on working.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/caldav.sh"
e2e_init
caldav_start_server

kivdb=$KIV_BUILD_DIR/tools/kivdb
caldav_two_machines
row() { e2e_sql "$1" "select t_desc || '|' || t_snooze from kiv_master where t_id = '$2'"; }
row_is() { [ "$(row "$1" "$2")" = "$3" ]; }
descs() { e2e_sql "$1" "select t_desc from kiv_master order by t_desc"; }

# A task made on A shows on B, under the same id.
e2e_add_task "$A" 20300515090000 "Call the dentist" Hot Yes 2030-05-15 09:00 0
e2e_add_task "$A" 20300515090100 "Water the plants" Normal Yes 2030-05-15 10:00 0
e2e_add_task "$A" 20300515090200 "Draft the report" Important No 2030-05-16 11:00 0
caldav_machine_sync A
[ "$(caldav_ics_files "$E2E_TMP/icsA/tasks" | grep -c .)" -eq 3 ] || e2e_fail "A's folder lacks its tasks"
caldav_machine_sync B
[ "$(row "$B" 20300515090000)" = "Call the dentist|0" ] ||
  e2e_fail "A's task did not reach B: $(e2e_sql "$B" 'select * from kiv_master')"
[ "$(e2e_sql "$B" 'select count(*) from kiv_master')" -eq 3 ] || e2e_fail "B does not hold A's three tasks"

# A snooze on B reaches A as ACKNOWLEDGED: A's alarm is done.
e2e_sql "$B" "update kiv_master set t_snooze = '1' where t_id = '20300515090000'"
caldav_machine_sync B
grep -l '^UID:20300515090000' "$E2E_TMP/icsB/tasks/"*.ics | xargs grep -q '^ACKNOWLEDGED' ||
  e2e_fail "B's file of the snoozed task carries no ACKNOWLEDGED"
caldav_machine_sync A
[ "$(row "$A" 20300515090000)" = "Call the dentist|1" ] ||
  e2e_fail "B's snooze did not reach A: $(row "$A" 20300515090000)"

# A deletion on B, of a task A did not change since: gone on A.
e2e_sql "$B" "delete from kiv_master where t_id = '20300515090100'"
caldav_machine_sync B
caldav_machine_sync A
[ -z "$(row "$A" 20300515090100)" ] || e2e_fail "B's deletion did not reach A"

# Both change one task: the later change wins on both, the other is kept, marked.
e2e_sql "$A" "update kiv_master set t_desc = 'Draft the report (A)' where t_id = '20300515090200'"
touch -d '-1 hour' "$A/kiv.mdb"
caldav_machine_sync A
e2e_sql "$B" "update kiv_master set t_desc = 'Draft the report (B)' where t_id = '20300515090200'"
caldav_machine_sync B
caldav_machine_sync A
expected=$(printf '%s\n' 'Call the dentist' 'Draft the report (B)' '[Conflicting copy] Draft the report (A)')
for m in A B; do
  caldav_machine_sync "$m"
  [ "$(descs "$E2E_TMP/$m")" = "$expected" ] ||
    e2e_fail "after the conflict $m holds: $(descs "$E2E_TMP/$m")"
done
[ "$(row "$A" 20300515090200)" = "Draft the report (B)|0" ] ||
  e2e_fail "the later edit did not keep the task's id on A"

# Both change one task, and vdirsyncer sees it first: kivdb resolve ends it the same way.
caldav_conflict_case A B 20300515090900

# A deletion on B of a task A changed since: A's version stays, and comes back to B.
e2e_sql "$B" "delete from kiv_master where t_id = '20300515090200'"
e2e_sql "$A" "update kiv_master set t_desc = 'Draft the report, final' where t_id = '20300515090200'"
caldav_machine_sync B
caldav_machine_sync A
caldav_machine_sync B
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
caldav_machine_sync A
caldav_machine_sync B
[ "$(row "$B" 20300515090300)" = "Offline task|0" ] || e2e_fail "the task made while the server was down did not reach B"
e2e_log "CalDAV sharing through kivdb sync works"

# ---- a running kiv on machine R syncs by itself (sync.txt) ----------------------------------
e2e_need dbus-monitor
e2e_desktop x11 tray atspi sound notify
e2e_spawn monitor dbus-monitor --session \
  "type='method_call',interface='org.freedesktop.Notifications'"
R=$E2E_TMP/R
e2e_folder "$R"
caldav_vdir_config R "$E2E_TMP/icsR"
caldav_vdir R discover >/dev/null || e2e_fail "vdirsyncer discover failed for R"
caldav_vdir R sync >/dev/null || e2e_fail "vdirsyncer sync failed for R"
echo "$E2E_TMP/icsR/tasks" >"$R/sync.txt"
# Two alarms of one minute made on B: the one B snoozes meanwhile must not ring on R.
e2e_add_task "$B" 20300515085000 "Rings on R" Hot Yes 2030-05-15 09:00 0
e2e_add_task "$B" 20300515085100 "Snoozed on B" Hot Yes 2030-05-15 09:00 0
caldav_machine_sync B
caldav_vdir R sync >/dev/null || e2e_fail "vdirsyncer sync failed for R"
e2e_run_kiv "$R" '2030-05-15 08:59:05'
main=$(e2e_wait_window 729 441)
# The start synced: the server's tasks are R's.
[ "$(row "$R" 20300515085100)" = "Snoozed on B|0" ] || e2e_fail "kiv did not sync at its start"

# A task written on R while kiv runs reaches its folder by itself, then B.
e2e_add_task "$R" 20300515085200 "Made on R" Normal No 2030-05-20 10:00 0
has_file() { grep -q "^UID:$2" "$1"/*.ics; }
e2e_until 10 has_file "$E2E_TMP/icsR/tasks" 20300515085200 ||
  e2e_fail "the running kiv did not sync a task written to its kiv.mdb"
caldav_vdir R sync >/dev/null || e2e_fail "vdirsyncer sync (push) failed for R"
caldav_machine_sync B
[ "$(row "$B" 20300515085200)" = "Made on R|0" ] || e2e_fail "the task made on R did not reach B"

# B snoozes; vdirsyncer brings it into R's folder and the running kiv takes it.
e2e_sql "$B" "update kiv_master set t_snooze = '1' where t_id = '20300515085100'"
caldav_machine_sync B
caldav_vdir R sync >/dev/null || e2e_fail "vdirsyncer sync (pull) failed for R"
e2e_until 10 row_is "$R" 20300515085100 "Snoozed on B|1" ||
  e2e_fail "B's snooze did not reach the running kiv on R: $(row "$R" 20300515085100)"
alarm=$(e2e_wait_window 449 153 60)
ring_mark=$(e2e_rec_mark)
shown=$(e2e_object_text text "Task description")
[ "$shown" = "Rings on R" ] || e2e_fail "the alarm window on R shows \"$shown\""
# The task B made rings on R, recorded.
bell_len=$(e2e_sound active "$R/Bell 1.wav")
sleep 4
e2e_expect_bell "$ring_mark" "$bell_len" "$R" "Bell 1" "of B's task on R"
e2e_press "$alarm" "S n o o z e"
e2e_wait_window_gone 449 153
sleep 3
e2e_no_window 449 153 || e2e_fail "the alarm B snoozed rang on R"
[ "$(row "$R" 20300515085100)" = "Snoozed on B|1" ] || e2e_fail "R's done alarm changed"

# The folder gone: the sync fails, says so once, and kiv goes on.
mv "$E2E_TMP/icsR/tasks" "$E2E_TMP/icsR/away"
e2e_add_task "$R" 20300515085300 "Made while the folder is away" Normal No 2030-05-21 10:00 0
told() { grep -c 'could not be synced' "$E2E_TMP/log/monitor.log" || true; }
told_once() { [ "$(told)" -ge 1 ]; }
e2e_until 10 told_once || e2e_fail "the running kiv did not tell that its sync failed"
e2e_add_task "$R" 20300515085400 "Made while the folder is still away" Normal No 2030-05-21 11:00 0
sleep 2
[ "$(told)" -eq 1 ] || e2e_fail "the same sync failure was told $(told) times"
grep -A3 'could not be synced' "$E2E_TMP/log/monitor.log" | grep -q 'is not there' ||
  e2e_fail "the failure does not say why"
e2e_expect_running "after a failed sync"
mv "$E2E_TMP/icsR/away" "$E2E_TMP/icsR/tasks"
e2e_add_task "$R" 20300515085500 "Made after the folder is back" Normal No 2030-05-21 12:00 0
e2e_until 10 has_file "$E2E_TMP/icsR/tasks" 20300515085300 ||
  e2e_fail "the running kiv did not sync again once its folder was back"

# A task made on B shows in R's running list once vdirsyncer brings it (the list refills
# when another program writes kiv.mdb).
e2e_add_task "$B" 20300515085600 "Made on B for R's list" Normal No 2030-05-22 10:00 0
caldav_machine_sync B
caldav_vdir R sync >/dev/null || e2e_fail "vdirsyncer sync (pull) failed for R"
e2e_until 10 row_is "$R" 20300515085600 "Made on B for R's list|0" ||
  e2e_fail "B's task did not reach R's kiv.mdb"
in_list() { e2e_list_rows | grep -qF "Made on B for R's list"; }
e2e_until 10 in_list || e2e_fail "B's task is in R's kiv.mdb but not in its running list"
e2e_exit_via_option "$main"
e2e_log "CalDAV sharing with a running kiv works"
