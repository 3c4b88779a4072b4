#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The kiv developers
# SPDX-License-Identifier: GPL-3.0-or-later
# Ring: with the program's clock a few seconds before an alarm, the alarm window opens with the
# task's description, the chosen bell sounds (recorded from the sound server: not silent,
# each ring about as long as the bell's file, the bell's own sound), and "S n o o z e" writes
# "1", closes the window and ends the ringing. Until the alarm is near, the program has loaded
# nothing of the sound stack (Qt Multimedia, the sound server's client), nor after it: its sound
# player process plays.
. "$(dirname "$0")/lib.sh"
e2e_desktop x11 tray atspi sound

prog="$E2E_TMP/prog"
e2e_folder "$prog"
for b in 1 2 3 4; do
  [ -s "$prog/Bell $b.wav" ] || e2e_fail "the prepared folder has no \"Bell $b.wav\""
done
printf 'Bell 2\r\n' >"$prog/bell.txt"
ring=20300514081500
later=20300514081600
e2e_add_task "$prog" "$ring" "Call O'Brien about the invoice" Hot Yes 2030-05-15 09:00
e2e_add_task "$prog" "$later" "Stretch your legs" Normal Yes 2030-05-15 09:30

start_mark=$(e2e_rec_mark)
e2e_run_kiv "$prog" '2030-05-15 08:59:45'
main=$(e2e_wait_window 729 441)
sound_stack() { grep -cE 'libQt6Multimedia|libpulse' "/proc/$1/maps" || true; }
pid=$(e2e_kiv_processes "$(cd "$prog" && pwd -P)" | head -n1)
[ -n "$pid" ] || e2e_fail "no process runs $prog/kiv"
[ "$(sound_stack "$pid")" = 0 ] ||
  e2e_fail "the idle program has mapped the sound stack: $(grep -E 'Multimedia|pulse' "/proc/$pid/maps")"
alarm=$(e2e_wait_window 449 153 30)
ring_mark=$(e2e_rec_mark)
shown=$(e2e_object_text text "Task description")
[ "$shown" = "Call O'Brien about the invoice" ] || e2e_fail "the alarm window shows \"$shown\""
e2e_check_names "alarm window"
# The red bar blinks: it shows and hides again.
bar_shown() { e2e_atspi find label "Alarm bar" >/dev/null; }
e2e_until 3 eval '! bar_shown' || e2e_fail "the alarm window's red bar never hides"
e2e_until 3 bar_shown || e2e_fail "the alarm window's red bar never shows"
e2e_screenshot "$alarm" alarm-window 0
e2e_until 3 eval '! bar_shown' || e2e_fail "the alarm window's red bar does not blink (it stays shown)"
e2e_until 3 bar_shown || e2e_fail "the alarm window's red bar does not come back"
# Let it ring a few times (every poll of the minute rings again), then snooze.
sleep 4
e2e_snooze_is "$prog" "$ring" 0 ||
  e2e_fail "the ringing task was marked done before \"S n o o z e\""
e2e_press "$alarm" "S n o o z e"
snooze_mark=$(e2e_rec_mark)
e2e_wait_window_gone 449 153
e2e_snooze_is "$prog" "$ring" 1 ||
  e2e_fail "\"S n o o z e\" did not write \"1\" into the ringing task"
e2e_snooze_is "$prog" "$later" 0 ||
  e2e_fail "\"S n o o z e\" touched the later alarm"
sleep 4
end_mark=$(e2e_rec_mark)
e2e_expect_running "after the snooze"
# The program never maps the sound stack: its sound player plays, a process of its own.
[ "$(sound_stack "$pid")" = 0 ] ||
  e2e_fail "the program itself has mapped the sound stack: $(grep -E 'Multimedia|pulse' "/proc/$pid/maps")"

# The recording: rings between the start and the snooze, none after it.
segments=$(e2e_sound segments "$E2E_REC" "$start_mark" "$end_mark")
e2e_log "rings (start duration peak): $(paste -sd';' <<<"$segments")"
[ -n "$segments" ] || e2e_fail "the alarm rang silently: nothing was recorded"
bell_len=$(e2e_sound active "$prog/Bell 2.wav")
awk -v len="$bell_len" -v snooze="$snooze_mark" -v ring="$ring_mark" '
  { n++; if ($1 > snooze + 0.7) late++; else if ($1 < snooze - 0.3) {
      rings++; d = $2 - len; if (d < -0.3 || d > 0.3) bad = bad sprintf(" %.2fs", $2)
      if ($3 < -40) quiet++ } }
  END { if (rings < 1) { print "no ring before the snooze"; exit 1 }
        if (late) { print late " ring(s) after the snooze"; exit 1 }
        if (bad != "") { print "rings of" bad " where \"Bell 2.wav\" sounds " len "s"; exit 1 }
        if (quiet) { print quiet " ring(s) nearly silent"; exit 1 } }' <<<"$segments" >"$E2E_TMP/verdict" ||
  e2e_fail "the recorded bell is wrong: $(cat "$E2E_TMP/verdict")"
first_start=$(head -n1 <<<"$segments" | cut -d' ' -f1)
e2e_expect_bell "$first_start" "$bell_len" "$prog" "Bell 2"
e2e_exit_via_option "$main"
e2e_log "ring scenario passed"
