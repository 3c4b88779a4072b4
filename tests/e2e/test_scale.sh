#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The kiv developers
# SPDX-License-Identifier: GPL-3.0-or-later
# At twice the scale (QT_SCALE_FACTOR=2) on a 1280x800 screen: every window opens inside the
# usable area (the task list, 1458x882 there, larger than the screen, with its top left
# corner, headers and first column at the area's top left), and the task list, which has no
# title bar, is moved by dragging its title label, which then plays no bell. Moved up, its
# "Create Task" is reached, and the new task window opens inside the area too.
. "$(dirname "$0")/lib.sh"
e2e_desktop x11 tray atspi
export QT_SCALE_FACTOR=2

# The usable area: the work area the window manager gives (the screen less the tray's strip).
read -r AX AY AW AH <<<"$(xprop -root _NET_WORKAREA | sed 's/.*= //; s/,//g' | awk '{print $1, $2, $3, $4}')"
e2e_log "usable area ${AW}x$AH+$AX+$AY"
inside()
{
  local id=$1 what=$2 WX WY WW WH
  e2e_geometry "$id"
  e2e_log "$what: ${WW}x$WH+$WX+$WY"
  if [ "$WX" -lt "$AX" ] || [ "$WY" -lt "$AY" ]; then e2e_fail "$what's top left corner $WX,$WY is off the usable area"; fi
  if [ "$WW" -le "$AW" ]; then
    [ $((WX + WW)) -le $((AX + AW)) ] || e2e_fail "$what (${WW} wide at $WX) reaches past the usable area's right edge"
  else
    [ "$WX" -eq "$AX" ] || e2e_fail "$what is wider than the area but not at its left edge ($WX)"
  fi
  if [ "$WH" -le "$AH" ]; then
    [ $((WY + WH)) -le $((AY + AH)) ] || e2e_fail "$what (${WH} high at $WY) reaches past the usable area's bottom"
  else
    [ "$WY" -eq "$AY" ] || e2e_fail "$what is higher than the area but not at its top ($WY)"
  fi
}

prog="$E2E_TMP/prog"
e2e_folder "$prog"
e2e_add_task "$prog" 20300514071500 "Feed the cat" Normal Yes 2030-05-15 08:30
e2e_add_task "$prog" 20300514081500 "Call the landlord" Hot Yes 2030-05-15 09:00
e2e_run_kiv "$prog" '2030-05-15 08:59:54'
main=$(e2e_wait_window 1458 882)
inside "$main" "the task list"
missed=$(e2e_wait_window 898 458 20)
inside "$missed" "the missed alarms window"
# In front of the task list, though it did not take the focus from it.
e2e_until 5 e2e_above "$missed" "$main" || e2e_fail "the missed alarms window stays behind the task list"
alarm=$(e2e_wait_window 898 306 30)
inside "$alarm" "the alarm window"
# Clicked where the controls are at twice the scale ("S n o o z e" (0,120) 449x33, "OK"
# (0,196) 449x33).
e2e_click "$alarm" 449 273
e2e_wait_window_gone 898 306
e2e_click "$missed" 449 425
e2e_wait_window_gone 898 458

# Dragged by its title label ("Zarvik tASK rEMINDER 1.1", 2x (280,392) 177x17 in the window)
# 200 pixels up and 100 to the left.
e2e_geometry "$main"
x0=$WX y0=$WY
xdotool mousemove --window "$main" 736 800 sleep 0.2 mousedown 1 sleep 0.2 \
  mousemove_relative -- -20 -20 sleep 0.2 mousemove_relative -- -80 -180 sleep 0.5 mouseup 1
moved() { e2e_geometry "$main"; [ "$WY" -le $((y0 - 150)) ] && [ "$WX" -le $((x0 - 60)) ]; }
e2e_until 5 moved || { e2e_geometry "$main"; e2e_fail "the drag did not move the task list: at $WX,$WY, was $x0,$y0"; }
e2e_log "the task list moved from $x0,$y0 to $WX,$WY"

# Its "Create Task" (2x (224,416) 225x25) is on the screen now.
e2e_click "$main" 673 857
newtask=$(e2e_wait_window 838 400 15)
inside "$newtask" "the new task window"
e2e_expect_running "after the drag"
e2e_log "scale scenario passed"
