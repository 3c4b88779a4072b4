#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The kiv developers
# SPDX-License-Identifier: GPL-3.0-or-later
# Bell setup: "Bell Setup" beside the main window, choose "Bell 3", "Update", the message
# answered: bell.txt holds exactly "Bell 3" CR LF, and the next alarm rings with the Bell 3
# sound (its recording is more like "Bell 3.wav" than like any other bell) without a restart.
. "$(dirname "$0")/lib.sh"
e2e_desktop x11 tray atspi sound

prog="$E2E_TMP/prog"
e2e_folder "$prog"
[ "$(od -An -c "$prog/bell.txt" | tr -s ' ')" = " B e l l 1 \r \n" ] ||
  e2e_fail "a fresh folder's bell.txt is not \"Bell 1\" CR LF"
e2e_add_task "$prog" 20300514081500 "Stand-up meeting" Important Yes 2030-05-15 09:00

start_mark=$(e2e_rec_mark)
e2e_run_kiv "$prog" '2030-05-15 08:59:40'
started=$SECONDS
main=$(e2e_wait_window 729 441)
e2e_press "$main" "Bell Setup"
setup=$(e2e_wait_window 290 148)
# Modeless beside the main window.
e2e_no_window 729 441 && e2e_fail "\"Bell Setup\" closed the main window"
e2e_check_names "bell setup window"
# The stored bell is selected when the window opens.
checked_bell() { e2e_atspi tree | awk -F' [|] ' '$1 ~ /radio button$/ && $5 ~ /checked/ { print $2 }'; }
checked_is() { [ "$(checked_bell)" = "$1" ]; }
e2e_until 5 checked_is "Bell 1" ||
  e2e_fail "the bell setup window opens with \"$(checked_bell)\" selected, not \"Bell 1\""

e2e_check "$setup" "radio button" "Bell 3"
e2e_until 5 checked_is "Bell 3" || e2e_fail "clicking \"Bell 3\" selected \"$(checked_bell)\""
e2e_screenshot "$setup" bell-setup-window
e2e_press "$setup" Update
e2e_answer_dialog Return "Ok ! Now I've got another Bell"
want=$(printf 'Bell 3\r\n' | od -An -tx1)
got=$(od -An -tx1 "$prog/bell.txt")
[ "$got" = "$want" ] || e2e_fail "bell.txt holds bytes$got instead of$want"
e2e_press "$setup" Close
e2e_wait_window_gone 290 148
[ "$(od -An -tx1 "$prog/bell.txt")" = "$want" ] || e2e_fail "\"Close\" changed bell.txt"
[ $((SECONDS - started)) -lt 17 ] ||
  e2e_fail "the bell setup took $((SECONDS - started))s: the alarm may have rung before the update"

# The next ring plays the new bell.
alarm=$(e2e_wait_window 449 153 30)
sleep 3
e2e_press "$alarm" "S n o o z e"
e2e_wait_window_gone 449 153
sleep 2
end_mark=$(e2e_rec_mark)
segments=$(e2e_sound segments "$E2E_REC" "$start_mark" "$end_mark")
e2e_log "sounds (start duration peak): $(paste -sd';' <<<"$segments")"
[ -n "$segments" ] || e2e_fail "the alarm rang silently: nothing was recorded"
first=$(head -n1 <<<"$segments")
read -r first_start first_len _ <<<"$first"
bell_len=$(e2e_sound active "$prog/Bell 3.wav")
awk -v a="$first_len" -v b="$bell_len" 'BEGIN { exit !(a - b < 0.3 && b - a < 0.3) }' ||
  e2e_fail "the ring lasts ${first_len}s where \"Bell 3.wav\" sounds ${bell_len}s"
e2e_expect_bell "$first_start" "$bell_len" "$prog" "Bell 3" "after the update"
e2e_exit_via_option "$main"
e2e_log "bell setup scenario passed"
