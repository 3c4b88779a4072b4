#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The kiv developers
# SPDX-License-Identifier: GPL-3.0-or-later
# An alarm that rings while another program's window is full screen, on Xvfb with openbox,
# trayer and dunst: the notification goes out with urgency critical (test_notify.sh reads
# it), and the alarm window is either in front and active or marked for the window manager
# and the panels as demanding attention (_NET_WM_STATE_DEMANDS_ATTENTION). What shows is
# measured and logged: whether the alarm window and dunst's notification are stacked above
# the full-screen window.
. "$(dirname "$0")/lib.sh"
e2e_init
e2e_need wmctrl xmessage
e2e_desktop x11 tray atspi sound notify

prog="$E2E_TMP/prog"
e2e_folder "$prog"
e2e_add_task "$prog" 20300514081500 "Water the plants on the balcony" Hot Yes 2030-05-15 09:00
e2e_run_kiv "$prog" '2030-05-15 08:59:50'
e2e_wait_window 729 441 >/dev/null

# Another program, full screen and active.
e2e_spawn xmessage xmessage -name fullscreen -geometry 400x200+100+100 "a full-screen program"
e2e_until 10 xdotool search --onlyvisible --classname '^fullscreen$' || e2e_fail "xmessage did not show"
full=$(xdotool search --onlyvisible --classname '^fullscreen$' | head -n1)
wmctrl -i -r "$full" -b add,fullscreen
wmctrl -i -a "$full"
e2e_until 10 eval 'xprop -id "$full" _NET_WM_STATE | grep -q FULLSCREEN' || e2e_fail "the window did not go full screen"

alarm=$(e2e_wait_window 449 153 30)
sleep 1
state=$(e2e_xprop "$alarm" _NET_WM_STATE) || exit 1
active=$(xprop -root _NET_ACTIVE_WINDOW | sed 's/.*# //')
# A window's place among the root's children, 1 the topmost (xwininfo lists them top down);
# the frames openbox puts around the windows count.
stack_pos() { xwininfo -root -children | grep -n "^ *$1 " | head -n1 | cut -d: -f1 || true; }
frame_of() { xwininfo -id "$1" -tree | sed -n 's/^ *Parent window id: \(0x[0-9a-f]*\).*/\1/p'; }
top_of() # WINDOW: the root's child that holds it
{
  local w=$1 p
  while p=$(frame_of "$w") && [ "$p" != "$(xwininfo -root | sed -n 's/.*Window id: \(0x[0-9a-f]*\).*/\1/p')" ]; do w=$p; done
  printf '0x%x\n' "$w"
}
alarm_top=$(stack_pos "$(top_of "$alarm")")
full_top=$(stack_pos "$(top_of "$full")")
dunst=$(xdotool search --onlyvisible --class '^Dunst$' | head -n1 || true)
dunst_top=
[ -z "$dunst" ] || dunst_top=$(stack_pos "$(top_of "$dunst")")
above() { [ -n "$1" ] && [ -n "$2" ] && [ "$1" -lt "$2" ] && echo above || echo below; }
e2e_log "openbox, alarm under a full-screen window: alarm window $(above "$alarm_top" "$full_top") it," \
  "active window $active (alarm $(printf '0x%x' "$alarm")), state: ${state#*= }; dunst's notification" \
  "$([ -n "$dunst" ] && above "$dunst_top" "$full_top" || echo "not shown")"
if [ "$(above "$alarm_top" "$full_top")" != above ] || [ "$(printf '%d' "$active")" -ne "$((alarm))" ]; then
  grep -q _NET_WM_STATE_DEMANDS_ATTENTION <<<"$state" ||
    e2e_fail "the alarm window is neither in front and active nor demanding attention: $state"
fi
e2e_screenshot root alarm-over-fullscreen 0.5
e2e_press "$alarm" "S n o o z e"
e2e_wait_window_gone 449 153
e2e_expect_running "after the snooze"
