#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The kiv developers
# SPDX-License-Identifier: GPL-3.0-or-later
# Another program writes kiv.mdb while kiv runs: sqlite3 inserts a task with an alarm for the
# next minute. The shown list gains its row within a few seconds, and the alarm rings at the
# start of its minute.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/wake.sh"
e2e_desktop x11 tray atspi

prog="$E2E_TMP/prog"
e2e_folder "$prog"
e2e_add_task "$prog" 20300514080000 "Already there" Normal No
e2e_run_kiv "$prog" '2030-05-15 08:59:15'
started=$(uptime_now)
main=$(e2e_wait_window 729 441)
e2e_until 20 e2e_list_has_row 20300514080000 || e2e_fail "the list does not show the first task"
if e2e_list_has_row 20300515085930; then
  e2e_fail "the list shows a task before it was written"
fi
sleep 2
# A sync, an import or sqlite3: anyone but kiv.
e2e_sql "$prog" "insert into kiv_master (t_id, t_desc, t_grade, t_alarm, t_date, t_time, t_snooze)
  values ('20300515085930', 'Written by another program', 'Hot', 'Yes', '2030-05-15', '09:00', '0')"
written=$(uptime_now)
e2e_until 5 e2e_list_has_row 20300515085930 ||
  e2e_fail "the shown list did not gain the row another program wrote (within 5 s)"
e2e_log "the list shows the new row $(awk -v a="$written" -v b="$(uptime_now)" 'BEGIN {printf "%.1f", b - a}')s after the write"
# The clock started at 08:59:15: 09:00:00 is 45 s on.
clock_expect_ring "$started" 45 60 09:00 "Written by another program"
e2e_snooze_is "$prog" 20300515085930 1 ||
  e2e_fail "\"S n o o z e\" did not mark the alarm another program wrote"
e2e_exit_via_option "$main"
e2e_log "watch scenario passed"
