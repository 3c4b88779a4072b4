#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The kiv developers
# SPDX-License-Identifier: GPL-3.0-or-later
# The task list through a second CalDAV server, Xandikos, beside other clients: a task another
# client put on the server (after RFC 5545's examples: due in New York time, an alarm 15
# minutes before, notes, properties kiv does not know) is changed in kiv and comes back with
# everything kiv does not own as it was; a description with control characters reaches the
# other machine (the server refuses what RFC 5545 forbids); a conflict vdirsyncer sees ends
# as kiv's own rule says. Every file kiv writes keeps RFC 5545's rules.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/caldav.sh"
e2e_init
# The phone is in New York, the machines in Berlin.
export TZ=Europe/Berlin
caldav_start_xandikos

e2e_need "$KIV_BUILD_DIR/tests/icalcheck"
caldav_two_machines
task_of() { e2e_sql "$1" "select t_desc || '|' || t_grade || '|' || t_alarm || '|' || t_date || '|' || t_time || '|' || t_snooze from kiv_master where t_id = '$2'"; }

# ---- a task of another client ----------------------------------------------------------------
crlf() { printf '%s\r\n' "$@"; }
crlf BEGIN:VCALENDAR "PRODID:-//Example Phone//Tasks 1.0//EN" VERSION:2.0 \
  BEGIN:VTIMEZONE TZID:America/New_York \
  BEGIN:DAYLIGHT TZOFFSETFROM:-0500 TZOFFSETTO:-0400 TZNAME:EDT DTSTART:19700308T020000 \
  "RRULE:FREQ=YEARLY;BYDAY=2SU;BYMONTH=3" END:DAYLIGHT \
  BEGIN:STANDARD TZOFFSETFROM:-0400 TZOFFSETTO:-0500 TZNAME:EST DTSTART:19701101T020000 \
  "RRULE:FREQ=YEARLY;BYDAY=1SU;BYMONTH=11" END:STANDARD END:VTIMEZONE \
  BEGIN:VTODO UID:20070313T123432Z-456553@example.com DTSTAMP:20300501T120000Z \
  CREATED:20300501T120000Z "DTSTART;TZID=America/New_York:20300515T070000" \
  "DUE;TZID=America/New_York:20300515T080000" \
  "SUMMARY:Submit Quebec Income Tax Return for 2006" \
  'DESCRIPTION:Bring the receipts\, all of them' CATEGORIES:FAMILY CLASS:CONFIDENTIAL \
  STATUS:NEEDS-ACTION "X-PHONE-COLOR:#ff8800" "X-PHONE-LIST;X-PHONE-ORDER=3:Errands" \
  BEGIN:VALARM ACTION:DISPLAY "TRIGGER;RELATED=END:-PT15M" DESCRIPTION:Reminder \
  X-PHONE-ALARM-ID:7 END:VALARM END:VTODO END:VCALENDAR >"$E2E_TMP/phone.ics"
phone_url=$(caldav_item_url tasks phone.ics)
caldav_curl -o /dev/null -X PUT -H 'Content-Type: text/calendar; charset=utf-8' \
  --data-binary @"$E2E_TMP/phone.ics" "$phone_url" || e2e_fail "the phone's task was not put on Xandikos"
caldav_machine_sync A
id=$(e2e_sql "$A" "select t_id from kiv_master where t_desc like 'Submit Quebec%'")
[ -n "$id" ] || e2e_fail "the phone's task did not reach A: $(e2e_sql "$A" 'select * from kiv_master')"
# 15 minutes before 08:00 in New York is 13:45 in Berlin.
want=$(printf 'Submit Quebec Income Tax Return for 2006\nBring the receipts, all of them|FAMILY|Yes|2030-05-15|13:45|0')
[ "$(task_of "$A" "$id")" = "$want" ] || e2e_fail "the phone's task reads on A as: $(task_of "$A" "$id")"

# Changed in kiv: its grade, then its alarm snoozed. Back on the server, only what kiv owns
# of them differs.
e2e_sql "$A" "update kiv_master set t_grade = 'Hot' where t_id = '$id'"
caldav_machine_sync A
caldav_curl -o "$E2E_TMP/phone-graded.ics" "$phone_url" || e2e_fail "the phone's task is gone from the server"
diff=$(caldav_same_lines "$E2E_TMP/phone.ics" "$E2E_TMP/phone-graded.ics" DTSTAMP LAST-MODIFIED X-KIV-COLUMNS PRIORITY) ||
  e2e_fail "a grade changed in kiv changed more of the phone's task: $diff"
grep -q '^PRIORITY:1' "$E2E_TMP/phone-graded.ics" || e2e_fail "the grade did not reach the server"
e2e_sql "$A" "update kiv_master set t_snooze = '1' where t_id = '$id'"
caldav_machine_sync A
caldav_curl -o "$E2E_TMP/phone-snoozed.ics" "$phone_url" || e2e_fail "the phone's task is gone from the server"
diff=$(caldav_same_lines "$E2E_TMP/phone.ics" "$E2E_TMP/phone-snoozed.ics" DTSTAMP LAST-MODIFIED X-KIV-COLUMNS PRIORITY VALARM/ACKNOWLEDGED) ||
  e2e_fail "a snooze in kiv changed more of the phone's task: $diff"
grep -q '^ACKNOWLEDGED:' "$E2E_TMP/phone-snoozed.ics" || e2e_fail "the snooze did not reach the server"
out=$("$KIV_BUILD_DIR/tests/icalcheck" "$E2E_TMP/phone-snoozed.ics") || e2e_fail "the server's copy breaks RFC 5545: $out"
caldav_machine_sync B
[ "$(task_of "$B" "$id")" = "$(task_of "$A" "$id" | sed 's/|FAMILY|/|Hot|/')" ] ||
  e2e_fail "B reads the phone's task as: $(task_of "$B" "$id")"
[ "$(task_of "$B" "$id")" = "$(task_of "$A" "$id")" ] || e2e_fail "A and B read the phone's task differently"

# ---- control characters ----------------------------------------------------------------------
e2e_add_task "$A" 20300515100000 "$(printf 'Bell\001 and \033[1mbold\033[0m, DEL\177 end')" Normal Yes 2030-05-16 10:00 0
caldav_machine_sync A
caldav_machine_sync B
hex() { e2e_sql "$1" "select hex(t_desc) from kiv_master where t_id = '20300515100000'"; }
[ -n "$(hex "$B")" ] && [ "$(hex "$B")" = "$(hex "$A")" ] ||
  e2e_fail "a description with control characters did not reach B byte for byte: $(hex "$B")"

# ---- a conflict vdirsyncer sees ----------------------------------------------------------------
caldav_conflict_case A B 20300515110000
e2e_log "CalDAV through Xandikos keeps other clients' tasks"
