#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The kiv developers
# SPDX-License-Identifier: GPL-3.0-or-later
# Quiet after the ring: an alarm rings on a real sound server (PulseAudio, a recorded null
# sink) and is snoozed. From 30 s after the snooze, with the window shown and then hidden to
# the tray, kiv wakes at most twice a minute (perf stat over all its threads), keeps no client
# on the sound server (neither itself nor a player of its own), has no more threads than
# before the bell was made ready, and its resident memory is within 2 MB of what it was then.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/wake.sh"
e2e_desktop x11 tray atspi sound
e2e_need perf pactl

target=2
seconds=60
prog="$E2E_TMP/prog"
e2e_folder "$prog"
real=$(cd "$prog" && pwd -P)
printf 'Bell 2\r\n' >"$prog/bell.txt"
ring=20300514081500
e2e_add_task "$prog" "$ring" "Water the plants" Normal Yes 2030-05-15 09:00

status_kb() { awk -v k="$2:" '$1 == k { print $2 }' "/proc/$1/status"; }
threads_of() { status_kb "$1" Threads; }
# The sound server's clients that are kiv or a program of its folder (its player).
kiv_clients()
{
  local p exe
  for p in $(pactl list clients | sed -n 's/.*application\.process\.id = "\([0-9]*\)".*/\1/p'); do
    exe=$(readlink "/proc/$p/exe" 2>/dev/null || true)
    case "$exe" in "$real"/*) echo "$p ${exe##*/}" ;; esac
  done
  return 0
}

# The bell is made ready 5 s before 09:00: the figures before it are taken at 08:59:45.
e2e_run_kiv "$prog" '2030-05-15 08:59:35'
main=$(e2e_wait_window 729 441)
pid=$(e2e_kiv_processes "$real")
if [ -z "$pid" ] || [ "$(wc -l <<<"$pid")" -ne 1 ]; then
  e2e_fail "no single process runs $prog/kiv: $pid"
fi
sleep 8
rss_before=$(status_kb "$pid" VmRSS)
threads_before=$(threads_of "$pid")
[ -z "$(kiv_clients)" ] || e2e_fail "kiv is a client of the sound server before its bell: $(kiv_clients)"
e2e_log "before the bell: $rss_before kB resident, $threads_before threads"

ring_mark=$(e2e_rec_mark)
alarm=$(e2e_wait_window 449 153 30)
e2e_until 5 test -n "$(kiv_clients)" || e2e_fail "the ring has no client on the sound server"
e2e_log "ringing: clients $(kiv_clients | paste -sd, -), $(threads_of "$pid") threads"
sleep 4
e2e_press "$alarm" "S n o o z e"
e2e_wait_window_gone 449 153
snooze_mark=$(e2e_rec_mark)
e2e_expect_running "after the snooze"
# The alarm rang aloud before the snooze.
segments=$(e2e_sound segments "$E2E_REC" "$ring_mark" "$snooze_mark")
[ -n "$segments" ] || e2e_fail "the alarm rang silently: nothing was recorded"

sleep 30
read -r shown_wakes shown_cpu shown_sets < <(idle_measure "$pid" "$seconds")
e2e_log "after the ring, shown: $shown_wakes wake-ups, $shown_cpu ms CPU in ${seconds}s (clock set in $shown_sets s)"
rss_after=$(status_kb "$pid" VmRSS)
threads_after=$(threads_of "$pid")
clients=$(kiv_clients)
e2e_log "after the ring: $rss_after kB resident, $threads_after threads, kiv's clients: ${clients:-none}"

xdotool windowactivate --sync "$main" >/dev/null 2>&1 || true
e2e_until 5 test "$(xdotool getactivewindow 2>/dev/null)" = "$main" ||
  e2e_fail "the main window did not get the focus"
xdotool key --clearmodifiers alt+F4
e2e_wait_window_gone 729 441
sleep 5
read -r hidden_wakes hidden_cpu hidden_sets < <(idle_measure "$pid" "$seconds")
e2e_log "after the ring, hidden: $hidden_wakes wake-ups, $hidden_cpu ms CPU in ${seconds}s (clock set in $hidden_sets s)"
e2e_expect_running "while idle after the ring"

failed=""
# A second in which the machine's clock was set costs a wake-up (and its X reply) more.
[ "$shown_wakes" -le $((target + 2 * shown_sets)) ] || failed+="shown: $shown_wakes wake-ups a minute; "
[ "$hidden_wakes" -le $((target + 2 * hidden_sets)) ] || failed+="hidden: $hidden_wakes wake-ups a minute; "
[ -z "$clients" ] && [ -z "$(kiv_clients)" ] || failed+="clients on the sound server: $clients $(kiv_clients); "
[ "$threads_after" -le "$threads_before" ] || failed+="$threads_after threads, $threads_before before the bell; "
[ $((rss_after - rss_before)) -le 2048 ] || failed+="resident memory $rss_after kB, $rss_before kB before the bell; "
[ -z "$failed" ] || e2e_fail "the ring left something behind: $failed"
e2e_stop_pid "$E2E_KIV_PID"
e2e_log "quiet after the ring: shown $shown_wakes, hidden $hidden_wakes wake-ups a minute, memory $rss_before -> $rss_after kB"
