#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The kiv developers
# SPDX-License-Identifier: GPL-3.0-or-later
# A whole minute of ringing: an alarm at 09:00 that nobody snoozes rings at every poll of its
# minute, each ring as long and as loud as the first (recorded from the sound server, its sink
# at the long latency a recorder that asks for none leaves it at), and
# stops with the minute. After it the title label and bell setup's "Test" still sound at
# every press, and the alarm at 09:02 rings audibly too, the first alarm window still open.
. "$(dirname "$0")/lib.sh"
e2e_desktop x11 tray atspi sound-long

prog="$E2E_TMP/prog"
e2e_folder "$prog"
printf 'Bell 2\r\n' >"$prog/bell.txt"
first=20300514081500
second=20300514081600
e2e_add_task "$prog" "$first" "Water the plants" Normal Yes 2030-05-15 09:00
e2e_add_task "$prog" "$second" "Ring the bank" Important Yes 2030-05-15 09:02

bell2=$(e2e_sound active "$prog/Bell 2.wav")
bell3=$(e2e_sound active "$prog/Bell 3.wav")
now() { e2e_rec_mark; }
after() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a + b }'; }
# Waits (at most SECONDS) until the recording reaches MARK.
rec_reaches() { awk -v m="$(now)" -v t="$1" 'BEGIN { exit !(m >= t) }'; }
wait_rec() { e2e_until "$2" rec_reaches "$1" || e2e_fail "the recording stalled before ${1}s"; }
# The rings of the recording from START_MARK on (start duration peak), read once when needed;
# a dropout of under 0.25 s inside a ring does not split it.
all_rings() { e2e_sound rings "$E2E_REC" "$start_mark" "$(now)" 0.25 >"$E2E_TMP/rings"; }
# The rings that start in [FROM, TO).
rings() { awk -v a="$1" -v b="$2" '$1 >= a && $1 < b' "$E2E_TMP/rings"; }
# Checks the rings that start in [FROM, TO): COUNT_MIN to COUNT_MAX of them, each as long as
# the bell (LENGTH), none nearly silent, none 3 dB quieter than the first, and (MAX_GAP > 0)
# no two starting more than MAX_GAP seconds apart: a poll or press that was not heard.
check_rings()
{
  local from=$1 to=$2 min=$3 max=$4 len=$5 gap=$6 what=$7 found
  found=$(rings "$from" "$to")
  e2e_log "$what (start duration peak): $(paste -sd';' <<<"$found")"
  awk -v min="$min" -v max="$max" -v len="$len" -v maxgap="$gap" '
    NF == 3 { n++; d = $2 - len
      if (d < -0.3 || d > 0.3) bad = bad sprintf(" %.2fs at %.2f", $2, $1)
      if ($3 < -40) quiet = quiet sprintf(" %.1fdB at %.2f", $3, $1)
      if (n == 1) loud = $3; else if ($3 < loud - 3) faded = faded sprintf(" %.1fdB at %.2f", $3, $1)
      if (n > 1 && maxgap > 0 && $1 - prev > maxgap) gaps = gaps sprintf(" %.2f-%.2f", prev, $1)
      prev = $1 }
    END {
      if (n < min || n > max) { printf "%d rings, not %d to %d", n, min, max; exit 1 }
      if (bad != "") { printf "rings of%s where the bell sounds %ss", bad, len; exit 1 }
      if (quiet != "") { printf "rings nearly silent:%s", quiet; exit 1 }
      if (faded != "") { printf "rings quieter than the first (%.1fdB):%s", loud, faded; exit 1 }
      if (gaps != "") { printf "nothing heard between the rings at%s", gaps; exit 1 } }' \
    <<<"$found" >"$E2E_TMP/verdict" || e2e_fail "$what: $(cat "$E2E_TMP/verdict")"
}

# The program's clock starts 5 s before the alarm: the recording's 09:00:00 is about
# start + 5 s; the first ring, at the first poll of 09:00, tells it within a poll.
start_mark=$(now)
e2e_run_kiv "$prog" '2030-05-15 08:59:55'
main=$(e2e_wait_window 729 441)
e2e_wait_window 449 153 30 >/dev/null
# Not snoozed: the alarm rings through its minute and then stops.
wait_rec "$(after "$start_mark" 72)" 90
e2e_expect_running "after the minute of ringing"
all_rings
first_ring=$(head -n1 "$E2E_TMP/rings" | cut -d' ' -f1)
[ -n "$first_ring" ] || e2e_fail "the alarm at 09:00 rang silently: nothing was recorded"
e2e_log "first ring $(awk -v a="$first_ring" -v b="$start_mark" 'BEGIN { printf "%.2f", a - b }')s after the start"
minute_end=$(after "$first_ring" 60)
# A poll every 2 s: 29 to 31 rings in the minute (28 when the machine is slow), none missed.
check_rings "$first_ring" "$minute_end" 28 31 "$bell2" 3.2 "the minute of ringing"
last_ring=$(rings "$first_ring" "$minute_end" | tail -n1 | cut -d' ' -f1)
awk -v l="$last_ring" -v f="$first_ring" 'BEGIN { exit !(l - f > 55) }' ||
  e2e_fail "the ringing stopped $(awk -v l="$last_ring" -v f="$first_ring" 'BEGIN { print l - f }')s after the first ring"
late=$(rings "$minute_end" 1e9)
[ -z "$late" ] || e2e_fail "rings after the alarm's minute: $(paste -sd';' <<<"$late")"

# Between the minutes: the title label, then "Test", pressed again and again.
e2e_log "windows: $(e2e_windows | paste -sd';')"
# Rung out unanswered, the alarm is told; "OK" takes that window off the title label.
missed=$(e2e_wait_window 449 229 10)
e2e_press "$missed" OK
e2e_wait_window_gone 449 229
title_from=$(now)
for i in 1 2 3 4 5 6; do
  e2e_click_object "$main" label "Zarvik tASK rEMINDER 1.1"
  sleep 2
done
title_to=$(now)
e2e_press "$main" "Bell Setup"
setup=$(e2e_wait_window 290 148)
e2e_check "$setup" "radio button" "Bell 3"
checked_bell() { e2e_atspi tree | awk -F' [|] ' '$1 ~ /radio button$/ && $5 ~ /checked/ { print $2 }'; }
checked_is() { [ "$(checked_bell)" = "$1" ]; }
e2e_until 5 checked_is "Bell 3" || e2e_fail "clicking \"Bell 3\" selected \"$(checked_bell)\""
test_from=$(now)
for i in 1 2 3 4 5 6; do
  e2e_press "$setup" Test
  sleep 2.2
done
test_to=$(now)
e2e_press "$setup" Close
e2e_wait_window_gone 290 148
[ "$(tr -d '\r\n' <"$prog/bell.txt")" = "Bell 2" ] || e2e_fail "\"Test\" changed bell.txt"
# All of it before 09:02 (about 120 s after the first ring), so that no alarm mixes in.
awk -v t="$test_to" -v f="$first_ring" 'BEGIN { exit !(t < f + 116) }' ||
  e2e_fail "the presses took until $(awk -v t="$test_to" -v f="$first_ring" 'BEGIN { print t - f }')s after the first ring, into the alarm of 09:02"
e2e_no_window 449 153 && e2e_fail "the alarm window of 09:00 closed without \"S n o o z e\""

# The alarm of 09:02 rings its bell as the first one did, the first alarm window still open.
wait_rec "$(after "$first_ring" 131)" 90
e2e_expect_running "after the second alarm"
all_rings
check_rings "$title_from" "$title_to" 6 6 "$bell2" 0 "the title label pressed 6 times"
check_rings "$test_from" "$test_to" 6 6 "$bell3" 0 "\"Test\" pressed 6 times"
quiet=$(rings "$test_to" "$(after "$first_ring" 117)")
[ -z "$quiet" ] || e2e_fail "sounds between the presses and the alarm of 09:02: $(paste -sd';' <<<"$quiet")"
# (Rings that start by 129.5 s have ended when the recording is read.)
check_rings "$(after "$first_ring" 117)" "$(after "$first_ring" 129.5)" 4 7 "$bell2" 3.2 "the alarm of 09:02"
second_ring=$(rings "$(after "$first_ring" 117)" 1e9 | head -n1 | cut -d' ' -f1)
awk -v a="$second_ring" -v f="$first_ring" 'BEGIN { exit !(a - f < 123) }' ||
  e2e_fail "the alarm of 09:02 rang first $(awk -v a="$second_ring" -v f="$first_ring" 'BEGIN { print a - f }')s after the one of 09:00"
loud1=$(head -n1 "$E2E_TMP/rings" | cut -d' ' -f3)
loud2=$(rings "$second_ring" 1e9 | head -n1 | cut -d' ' -f3)
awk -v a="$loud1" -v b="$loud2" 'BEGIN { exit !(b > a - 3) }' ||
  e2e_fail "the alarm of 09:02 rings at ${loud2}dB, the one of 09:00 rang at ${loud1}dB"
e2e_exit_via_option "$main"
e2e_log "minute of ringing scenario passed"
