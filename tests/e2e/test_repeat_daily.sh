#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The kiv developers
# SPDX-License-Identifier: GPL-3.0-or-later
# A daily alarm in Berlin rings on 27 March 2027 at 09:00 and is dismissed with "S n o o z e":
# the row then holds the next occurrence, 28 March 09:00, still pending, and the rule stays in
# kiv_repeat. The clock moved across the night of the daylight-saving change (02:00 becomes
# 03:00 on the 28th), it rings again at 09:00 by the local clock, once, and nothing is told.
export TZ=Europe/Berlin
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/wake.sh"
clock_desktop
id=20270320080000
e2e_add_task "$prog" "$id" "Water the plants" Normal Yes 2027-03-27 09:00
# The rule as a calendar client writes it beside the row (the program keeps the same table).
e2e_sql "$prog" "create table if not exists kiv_repeat (t_id text primary key not null,
    rule text not null, start text not null);
  insert into kiv_repeat (t_id, rule, start)
    values ('$id', 'FREQ=DAILY;WKST=MO', '2027-03-20T09:00')" ||
  e2e_fail "could not give the task its rule"

row_of() { e2e_sql "$prog" "select substr(t_date, 1, 10) || ' ' || t_time || ' ' || t_snooze from kiv_master where t_id = '$id'"; }
row_is() { [ "$(row_of)" = "$1" ]; }
rule_kept()
{
  [ "$(e2e_sql "$prog" "select rule || ' ' || start from kiv_repeat where t_id = '$id'")" = \
    "FREQ=DAILY;WKST=MO 2027-03-20T09:00" ]
}
no_missed() { e2e_no_window 449 229; }

clock_start '2027-03-27 08:59:40' 2
clock_move '2027-03-27 08:59:56'
clock_expect_ring "$CLOCK_MOVED" 4 20 09:00 "Water the plants"
e2e_until 5 row_is "2027-03-28 09:00 0" ||
  e2e_fail "after the first dismissal the row holds \"$(row_of)\", not 2027-03-28 09:00 pending"
rule_kept || e2e_fail "kiv_repeat no longer holds the rule after the first dismissal"
# Once: nothing comes back in the rest of its minute.
for _ in $(seq 6); do
  sleep 0.5
  e2e_no_window 449 153 || e2e_fail "the alarm window came again after its dismissal"
done

# Across the change: the next morning, 4 s before 09:00 summer time.
clock_move '2027-03-28 08:59:56'
clock_expect_ring "$CLOCK_MOVED" 4 20 09:00 "Water the plants"
e2e_until 5 row_is "2027-03-29 09:00 0" ||
  e2e_fail "after the second dismissal the row holds \"$(row_of)\", not 2027-03-29 09:00 pending"
rule_kept || e2e_fail "kiv_repeat no longer holds the rule after the second dismissal"
no_missed || e2e_fail "a \"Missed alarms\" window came: nothing was missed"
e2e_expect_running "after the daylight-saving change"
e2e_exit_via_option "$main"
e2e_log "daily alarm across the daylight-saving change passed"
