#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The kiv developers
# SPDX-License-Identifier: GPL-3.0-or-later
# Seen, not typed into (openbox): the first ring of an alarm brings the alarm window in front
# and active; the user then turns to another application (xev) and types there. The later
# rings of the minute keep the alarm window above it but leave it the focus: everything typed
# reaches it, and the alarm is not snoozed. The whole description, three lines and one of
# them far wider than the window, is the text area's text for a screen reader, and the alarm
# window's and the missed alarms window's rectangles do not intersect.
. "$(dirname "$0")/lib.sh"
e2e_desktop x11 tray atspi
e2e_need xev


prog="$E2E_TMP/prog"
e2e_folder "$prog"
long="Bring the signed lease, the two keys for the cellar and the bicycle shed, the receipts for the boiler repair and the gas meter readings of the last three months"
desc=$'Call the landlord\n'"$long"$'\nThen water the plants'
ring=20300514081500
e2e_add_task "$prog" "$ring" "$desc" Hot Yes 2030-05-15 09:00
# Rang while the program was not running: the missed alarms window opens with the alarm.
e2e_add_task "$prog" 20300514071500 "Feed the cat" Normal Yes 2030-05-15 08:30

# The other application: xev prints every key it receives.
e2e_start_xev
other=$E2E_XEV

e2e_run_kiv "$prog" '2030-05-15 08:59:56'
alarm=$(e2e_wait_window 449 153 30)
e2e_until 5 e2e_is_active "$alarm" ||
  e2e_fail "the first ring did not make the alarm window active (active $(e2e_active_window))"
e2e_log "first ring: the alarm window is active"

# The missed alarms window opens at the start too (later on a loaded machine): the user turns
# away once both are shown.
e2e_wait_window 449 229 10 >/dev/null
# The user turns to the other application and types.
xdotool windowactivate "$other" || true
e2e_until 5 e2e_is_active "$other" ||
  e2e_fail "xev $(e2e_hex "$other") did not take the focus: active $(e2e_active_window) (the alarm window $(e2e_hex "$alarm"))"
before=$(e2e_xev_keys)
for word in hello world again; do
  xdotool type --delay 60 "$word "
  sleep 2.1
done
[ "$(e2e_active_window)" = "$(e2e_hex "$other")" ] ||
  e2e_fail "a later ring took the focus: active $(e2e_active_window), not xev $(e2e_hex "$other")"
got=$(($(e2e_xev_keys) - before))
[ "$got" -ge 18 ] || e2e_fail "xev received $got of the 18 keys typed: the rest went elsewhere"
e2e_above "$alarm" "$other" || e2e_fail "the alarm window is not above the other application: $(e2e_stacking | paste -sd' ')"
e2e_snooze_is "$prog" "$ring" 0 ||
  e2e_fail "the typing snoozed the alarm"
e2e_log "later rings: the focus stayed with xev, $got keys reached it, the alarm window stays above it"

# The whole description, as a screen reader gets it.
shown=$(e2e_object_text text "Task description")
want=$(printf '%s' "$desc" | sed -e 's/\\/\\\\/g' | awk 'BEGIN { ORS = "" } NR > 1 { print "\\n" } { print }')
[ "$shown" = "$want" ] || e2e_fail "the alarm window's text is \"$shown\", not the whole description"

# The two windows side by side.
rect() { e2e_window_rect "$1" || e2e_window_vanished "$1" "measuring it ($2)"; }
missed=$(e2e_wait_window 449 229 10) || e2e_fail "the missed alarms window did not open"
r=$(rect "$alarm" "the alarm window") || exit 1
read -r ax ay aw ah <<<"$r"
r=$(rect "$missed" "the missed alarms window") || exit 1
read -r mx my mw mh <<<"$r"
e2e_log "alarm $ax,$ay ${aw}x$ah; missed $mx,$my ${mw}x$mh"
[ $((ax + aw)) -le "$mx" ] || [ $((mx + mw)) -le "$ax" ] || [ $((ay + ah)) -le "$my" ] ||
  [ $((my + mh)) -le "$ay" ] || e2e_fail "the alarm and missed alarms windows overlap"
# And on the screen: the text area (its left 369 x 113 pixels) shows green text on at least
# four lines (three, one of them wrapped).
"$E2E_IMPORT" -window "$alarm" "$E2E_TMP/alarm.png" 2>>"$E2E_TMP/log/import.log" ||
  e2e_fail "could not take a screenshot of the alarm window"
bands=$("$E2E_CONVERT" "$E2E_TMP/alarm.png" -crop 369x113+0+0 +repage -fuzz 35% -fill white \
  -opaque 'rgb(0,255,0)' -fill black +opaque white -scale '1x113!' -depth 8 txt:- |
  awk -F'[(),]' 'NR > 1 { lit = ($3 + 0 > 8) } lit && !was { n++ } { was = lit } END { print n + 0 }')
e2e_log "text lines seen in the screenshot: $bands"
[ "$bands" -ge 4 ] || e2e_fail "the screenshot shows $bands lines of text, not the whole description"
e2e_screenshot "$alarm" alarm-long-description
e2e_log "alarm focus scenario passed"
