#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The kiv developers
# SPDX-License-Identifier: GPL-3.0-or-later
# kiv on a Wayland compositor (sway, headless), measured as sway places and stacks windows.
#  1. With XWayland in the session kiv runs on it (its own choice): the task list opens
#     centred in the usable area, the option menu opens at the label's centre, the icon is a
#     StatusNotifierItem, the ringing alarm window opens centred and in front, and after the
#     user put the task list over it, the next ring gives it the focus again (sway set to
#     focus_on_window_activation smart; its default marks the window urgent instead).
#  2. Without XWayland kiv runs as a Wayland client: sway centres the fixed-size windows and
#     focuses a new one, so the task list and the alarm open centred and the alarm in front;
#     whether a ring brings an open alarm forward again is measured and reported, not
#     required (a Wayland client can only ask, with an activation token it may not have).
#     With a DISPLAY that does not answer, kiv falls back to Wayland.
. "$(dirname "$0")/lib.sh"
e2e_init
# shellcheck disable=SC2046 # each list is words
e2e_need $(e2e_tools_of sway)
ls /usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so >/dev/null 2>&1 ||
  e2e_fail "missing: Qt's Wayland platform qt6-wayland (install the test packages: make deps-test, or tools/install-deps.sh test)"
e2e_desktop user
# Each session: its own program folder with one alarm at 09:00, and kiv started a little
# before (wall clock only: Qt's timers run on).
fresh_alarm()
{
  prog="$E2E_TMP/user/prog-$1"
  e2e_folder "$prog"
  e2e_add_task "$prog" 20300514081500 "Water the plants on the balcony" Hot Yes 2030-05-15 09:00
  chown -R "$E2E_USER:" "$prog"
}
run_kiv()
{
  e2e_user_cmd
  e2e_faketime_vars '2030-05-15 08:59:50'
  e2e_run_program "${E2E_USER_CMD[@]}" "${E2E_FAKETIME_VARS[@]}" "$prog/kiv"
}

# ---- 1. a session with XWayland ------------------------------------------------------------
e2e_start_sway yes smart
export DISPLAY=$E2E_XWAYLAND_DISPLAY
fresh_alarm xwayland
run_kiv
e2e_wait_sway_window 729 441
e2e_expect_sway_centred "the task list (XWayland session)" 729 441
[ "$SSHELL" = xwayland ] || e2e_fail "with XWayland there kiv did not choose it (shell $SSHELL)"
e2e_wait_sni_count 1

# The option menu opens at the centre of the "O p t i o n" label.
main_x=$SX main_y=$SY
xid=$(e2e_as_user xdotool search --onlyvisible --class '^kiv$' | head -n1)
read -r lx ly lw lh < <(e2e_user_atspi find label "O p t i o n" 729x441) || e2e_fail "no \"O p t i o n\" is shown"
e2e_as_user xdotool mousemove --window "$xid" 10 10 sleep 0.1 \
  mousemove --window "$xid" $((lx + lw / 2)) $((ly + lh / 2)) sleep 0.1 click 1
e2e_until 10 eval '[ "$(e2e_as_user xdotool search --onlyvisible --class "^kiv$" | wc -l)" -ge 2 ]' ||
  e2e_fail "the option menu did not open"
pop=$(e2e_as_user xdotool search --onlyvisible --class '^kiv$' | grep -vx "$xid" | head -n1)
[ -n "$pop" ] || e2e_fail "the option menu's window went away before it was measured"
r=$(e2e_window_rect "$pop" e2e_as_user) || e2e_window_vanished "$pop" "measuring the option menu"
read -r X Y _ _ <<<"$r"
want_x=$((main_x + lx + lw / 2)) want_y=$((main_y + ly + lh / 2))
[ $((X - want_x)) -ge -1 ] && [ $((X - want_x)) -le 1 ] && [ $((Y - want_y)) -ge -1 ] && [ $((Y - want_y)) -le 1 ] ||
  e2e_fail "the option menu opened at $X,$Y, not at the label's centre $want_x,$want_y"
e2e_log "option menu at $X,$Y (the label's centre: $want_x,$want_y)"
e2e_grim wayland-xwayland-menu
e2e_as_user xdotool key Escape
e2e_until 5 eval '[ "$(e2e_as_user xdotool search --onlyvisible --class "^kiv$" | wc -l)" -eq 1 ]' ||
  e2e_fail "the option menu did not close on Escape"

# The ring: the alarm window opens centred, focused, on top.
e2e_wait_sway_window 449 153
e2e_expect_sway_centred "the alarm window (XWayland session)" 449 153
[ "$SFOCUSED" = True ] && [ "$STOP" = yes ] || e2e_fail "the alarm window opened behind (focused $SFOCUSED, on top $STOP)"
e2e_grim wayland-xwayland-alarm
# The user puts the task list over it; the next rings of the minute (a poll every 2 s) leave
# the focus with the window the user chose (on sway a client cannot raise a window it does not
# focus: the alarm window stays mapped behind it).
e2e_swaymsg "[con_id=$(e2e_sway_con_id 729 441)] focus" >/dev/null
e2e_sway_window 449 153
[ "$STOP" = no ] && [ "$SFOCUSED" = False ] || e2e_fail "sway did not put the task list over the alarm window"
alarm_left_behind()
{
  sleep 4.5
  e2e_sway_window 449 153 && [ "$SFOCUSED" = False ] ||
    e2e_fail "$1: a later ring took the focus from the task list: $(e2e_sway_windows | paste -sd'|')"
}
alarm_left_behind XWayland
e2e_log "XWayland: the later rings left the focus with the task list"
e2e_grim wayland-xwayland-next-ring
e2e_sni click _Exit
e2e_wait_exit 10 || e2e_fail "kiv did not end after \"&Exit\""
[ "$E2E_KIV_STATUS" -eq 0 ] || e2e_fail "\"&Exit\" ended kiv with status $E2E_KIV_STATUS"
e2e_wait_sni_count 0
e2e_stop_sway

# ---- 2. a Wayland-only session ---------------------------------------------------------------
e2e_start_sway no
fresh_alarm wayland
run_kiv
e2e_wait_sway_window 729 441
e2e_expect_sway_centred "the task list (Wayland only)" 729 441
[ "$SSHELL" = xdg_shell ] || e2e_fail "without XWayland kiv is not a Wayland client (shell $SSHELL)"
e2e_wait_sni_count 1
e2e_wait_sway_window 449 153
e2e_expect_sway_centred "the alarm window (Wayland only)" 449 153
[ "$SFOCUSED" = True ] && [ "$STOP" = yes ] || e2e_fail "the alarm window opened behind (focused $SFOCUSED, on top $STOP)"
e2e_grim wayland-native-alarm
e2e_swaymsg "[con_id=$(e2e_sway_con_id 729 441)] focus" >/dev/null
e2e_sway_window 449 153
[ "$STOP" = no ] || e2e_fail "sway did not put the task list over the alarm window"
alarm_left_behind "Wayland only"
e2e_log "Wayland only: the later rings left the focus with the task list"
e2e_sni click _Exit
e2e_wait_exit 10 || e2e_fail "kiv did not end after \"&Exit\" (Wayland only)"
[ "$E2E_KIV_STATUS" -eq 0 ] || e2e_fail "\"&Exit\" ended kiv with status $E2E_KIV_STATUS"
e2e_wait_sni_count 0

# A DISPLAY whose X server does not answer (XWayland gone): kiv comes up on Wayland all the same.
# A number far above those X servers take (each takes the lowest free one), with no server.
dead=""
for n in $(seq 900 999); do
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || grep -q "@/tmp/.X11-unix/X$n\$" /proc/net/unix ||
    { dead=$n; break; }
done
[ -n "$dead" ] || e2e_fail "every display from :900 to :999 is in use on this machine"
export DISPLAY=:$dead
run_kiv
e2e_wait_sway_window 729 441
e2e_sway_window 729 441
[ "$SSHELL" = xdg_shell ] || e2e_fail "with a dead DISPLAY kiv is not a Wayland client (shell $SSHELL)"
e2e_wait_sni_count 1
e2e_sni click _Exit
e2e_wait_exit 10 || e2e_fail "kiv did not end after \"&Exit\" (dead DISPLAY)"
[ "$E2E_KIV_STATUS" -eq 0 ] || e2e_fail "\"&Exit\" ended kiv with status $E2E_KIV_STATUS (dead DISPLAY)"
e2e_log "with a DISPLAY that does not answer kiv came up on Wayland"
