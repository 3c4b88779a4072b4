#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The kiv developers
# SPDX-License-Identifier: GPL-3.0-or-later
# A repeating task through a CalDAV server (Radicale, vdirsyncer, kivdb sync, as test_caldav.sh
# sets them up): made on A, it reaches B as a repeating task (its rule in B's kiv_repeat, the
# same text, start and skipped occurrence); an occurrence dealt with on A (ACKNOWLEDGED) moves
# B's row past that occurrence only; and B's kiv, its clock at the occurrence, rings it.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/caldav.sh"
e2e_init
caldav_start_server
caldav_two_machines

id=20300515090000
row() { e2e_sql "$1" "select t_desc || '|' || t_date || '|' || t_time || '|' || t_snooze from kiv_master where t_id = '$id'"; }
rule() { e2e_sql "$1" "select rule || ' ' || start || ' ' || skipped from kiv_repeat where t_id = '$id'"; }

# Daily at 09:00 from 15 May 2030, made on A with sqlite3 in the table as it was first made
# (without the column of skipped occurrences); then 17 May skipped, in the column as kiv adds it.
e2e_add_task "$A" "$id" "Stretch" Hot Yes 2030-05-15 09:00 0
e2e_sql "$A" "create table kiv_repeat (t_id text primary key not null, rule text not null, start text not null)"
e2e_sql "$A" "insert into kiv_repeat (t_id, rule, start) values ('$id', 'FREQ=DAILY;WKST=MO', '2030-05-15T09:00')"
"$KIV_BUILD_DIR/tools/kivdb" sync "$E2E_TMP/icsA/tasks" "$A" >>"$E2E_TMP/log/kivdb.log" 2>&1 ||
  e2e_fail "kivdb sync failed on A's older table: $(tail -3 "$E2E_TMP/log/kivdb.log")"
grep -q '^RRULE:FREQ=DAILY' "$E2E_TMP/icsA/tasks/"*.ics || e2e_fail "A's first file has no RRULE"
e2e_sql "$A" "alter table kiv_repeat add column skipped text not null default ''"
e2e_sql "$A" "update kiv_repeat set skipped = '2030-05-17T09:00' where t_id = '$id'"
e2e_sql "$A" "update kiv_master set t_grade = 'Hot' where t_id = '$id'"
touch "$A/kiv.mdb"
caldav_machine_sync A
file=$(grep -l "^UID:$id" "$E2E_TMP/icsA/tasks/"*.ics) || e2e_fail "A's folder has no file of the task"
grep -q '^RRULE:FREQ=DAILY' "$file" || e2e_fail "A's file has no RRULE: $(cat "$file")"
grep -q '^EXDATE' "$file" || e2e_fail "A's file has no EXDATE: $(cat "$file")"
caldav_machine_sync B
[ "$(rule "$B")" = "FREQ=DAILY;WKST=MO 2030-05-15T09:00 2030-05-17T09:00" ] ||
  e2e_fail "B did not get the rule: '$(rule "$B")' (row $(row "$B"))"
[ "$(row "$B")" = "Stretch|2030-05-15|09:00|0" ] || e2e_fail "B's row: $(row "$B")"

# 15 and 16 May dealt with on A (its row moved on past the skipped 17th, as the scheduler
# moves it): B's row follows to the 18th, and the rule stays.
e2e_sql "$A" "update kiv_master set t_date = '2030-05-18' where t_id = '$id'"
touch "$A/kiv.mdb"
caldav_machine_sync A
grep -q '^ACKNOWLEDGED' "$file" || e2e_fail "A's file acknowledges nothing: $(cat "$file")"
caldav_machine_sync B
[ "$(row "$B")" = "Stretch|2030-05-18|09:00|0" ] || e2e_fail "B's row did not follow A's: $(row "$B")"
[ "$(rule "$B")" = "FREQ=DAILY;WKST=MO 2030-05-15T09:00 2030-05-17T09:00" ] ||
  e2e_fail "B's rule changed: '$(rule "$B")'"
# A second round changes nothing on either side.
before=$(caldav_snapshot "$E2E_TMP/icsB/tasks")
caldav_machine_sync B
caldav_machine_sync A
[ "$(caldav_snapshot "$E2E_TMP/icsB/tasks")" = "$before" ] || e2e_fail "a round with no change rewrote B's folder"

# B's kiv, its clock just before the occurrence: it rings there.
e2e_desktop x11 tray atspi sound
e2e_run_kiv "$B" '2030-05-18 08:59:05'
main=$(e2e_wait_window 729 441)
alarm=$(e2e_wait_window 449 153 90)
ring_mark=$(e2e_rec_mark)
shown=$(e2e_object_text text "Task description")
[ "$shown" = "Stretch" ] || e2e_fail "the alarm window on B shows \"$shown\""
bell_len=$(e2e_sound active "$B/Bell 1.wav")
sleep 4
e2e_expect_bell "$ring_mark" "$bell_len" "$B" "Bell 1" "of A's repeating task on B"
e2e_press "$alarm" "S n o o z e"
e2e_wait_window_gone 449 153
[ -n "$(rule "$B")" ] || e2e_fail "the rule went with the occurrence on B"
e2e_exit_via_option "$main"
e2e_log "a repeating task made in kiv travels through CalDAV and rings on the other machine"
