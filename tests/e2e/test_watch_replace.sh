#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The kiv developers
# SPDX-License-Identifier: GPL-3.0-or-later
# kiv.mdb is replaced by rename while kiv runs, as a restore, a sync tool or an editor that
# saves by rename does it: the new file has an alarm for the next minute that the old one
# never had, and lacks the old file's task. The shown list follows the new file within a few
# seconds, the alarm rings at the start of its minute, "S n o o z e" marks it in the new file,
# and a second start still finds the running kiv.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/wake.sh"
e2e_desktop x11 tray atspi

prog="$E2E_TMP/prog"
e2e_folder "$prog"
e2e_add_task "$prog" 20300514080000 "Only in the old file" Normal No
e2e_run_kiv "$prog" '2030-05-15 08:59:15'
started=$(uptime_now)
main=$(e2e_wait_window 729 441)
e2e_until 20 e2e_list_has_row 20300514080000 || e2e_fail "the list does not show the first task"
sleep 2
cp "$prog/kiv.mdb" "$E2E_TMP/restored.mdb"
sqlite3 -batch "$E2E_TMP/restored.mdb" "delete from kiv_master;
  insert into kiv_master (t_id, t_desc, t_grade, t_alarm, t_date, t_time, t_snooze)
  values ('20300515085930', 'Only in the new file', 'Hot', 'Yes', '2030-05-15', '09:00', '0')"
mv "$E2E_TMP/restored.mdb" "$prog/kiv.mdb"
replaced=$(uptime_now)
e2e_until 5 e2e_list_has_row 20300515085930 ||
  e2e_fail "the shown list did not follow the new kiv.mdb (within 5 s): $(e2e_list_rows)"
! e2e_list_has_row 20300514080000 || e2e_fail "the list still shows the old file's task"
e2e_log "the list follows the new file $(awk -v a="$replaced" -v b="$(uptime_now)" 'BEGIN {printf "%.1f", b - a}')s after the rename"
clock_expect_ring "$started" 45 60 09:00 "Only in the new file"
e2e_until 5 e2e_snooze_is "$prog" 20300515085930 1 ||
  e2e_fail "\"S n o o z e\" did not mark the alarm in the new kiv.mdb"
# The single-instance lock followed the new file: a second start ends at once.
status=0
(cd / && exec timeout 20 "$prog/kiv") >"$E2E_TMP/second.out" 2>&1 || status=$?
[ "$status" -eq 0 ] || e2e_fail "a second start ended with status $status (a second kiv ran on the new file)"
# (Under faketime the process started is its wrapper: kiv is the one process of the folder.)
[ "$(e2e_kiv_processes "$prog" | wc -l)" -eq 1 ] ||
  e2e_fail "kiv processes: $(e2e_kiv_processes "$prog" | paste -sd' ')"
main=$(e2e_wait_window 729 441)
e2e_exit_via_option "$main"
e2e_log "replaced kiv.mdb scenario passed"
