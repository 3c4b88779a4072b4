#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The kiv developers
# SPDX-License-Identifier: GPL-3.0-or-later
# The windows under openbox as a user meets them: Alt+F4 on each window and what is left
# (a window, the tray icon, the process); "Bell Setup" brings its open window back to the
# front; the bell setup offers no minimise or maximise; a bell picked, another program
# activated and back, is still picked; the option menu from the keyboard.
. "$(dirname "$0")/lib.sh"
e2e_desktop x11 tray atspi

prog="$E2E_TMP/prog"
e2e_folder "$prog"
e2e_add_task "$prog" 20300514081500 "Stand-up meeting" Important Yes 2030-05-15 09:00
e2e_add_task "$prog" 20300514081600 "Water the plants" Normal No

# The window's place in the window manager's stacking, bottom first (0 when not listed).
stack_pos()
{
  local hex i=0 w
  hex=$(printf '0x%x' "$1")
  for w in $(xprop -root _NET_CLIENT_LIST_STACKING | sed 's/^[^#]*# //; s/,/ /g'); do
    i=$((i + 1))
    [ "$w" = "$hex" ] && { echo "$i"; return 0; }
  done
  echo 0
}
above() { [ "$(stack_pos "$1")" -gt "$(stack_pos "$2")" ]; }
stacking() { xprop -root _NET_CLIENT_LIST_STACKING | sed 's/^[^#]*# //'; }

# Alt+F4 on a window, with the window manager's focus on it first, as a user's click gives.
alt_f4()
{
  xdotool windowactivate --sync "$1" >/dev/null 2>&1 || true
  e2e_until 5 test "$(xdotool getactivewindow 2>/dev/null)" = "$1" ||
    e2e_fail "$2 did not get the focus for Alt+F4"
  xdotool key --clearmodifiers alt+F4
}

expect_main_and_icon()
{
  e2e_expect_running "after $1"
  main=$(e2e_wait_window 729 441)
  e2e_wait_tray_icons 1
}

e2e_run_kiv "$prog" '2030-05-15 08:59:45'
main=$(e2e_wait_window 729 441)
e2e_wait_tray_icons 1

# --- the alarm window: Alt+F4 is "S n o o z e" ------------------------------------------------
alarm=$(e2e_wait_window 449 153 40)
alt_f4 "$alarm" "the alarm window"
e2e_wait_window_gone 449 153
snoozed() { e2e_snooze_is "$prog" "20300514081500" 1; }
e2e_until 10 snoozed || e2e_fail "Alt+F4 on the alarm window did not snooze the task"
e2e_expect_running "Alt+F4 on the alarm window"
e2e_no_window 729 441 && e2e_fail "the main window went with the alarm window"
e2e_log "alarm window: Alt+F4 snoozed it"

# --- the bell setup --------------------------------------------------------------------------
e2e_press "$main" "Bell Setup"
setup=$(e2e_wait_window 290 148)
actions=$(e2e_xprop "$setup" _NET_WM_ALLOWED_ACTIONS) || exit 1
e2e_log "bell setup: $actions"
grep -q '_NET_WM_ACTION_CLOSE' <<<"$actions" || e2e_fail "the window manager offers no close: $actions"
! grep -qE '_NET_WM_ACTION_(MINIMIZE|MAXIMIZE)' <<<"$actions" ||
  e2e_fail "the bell setup can be minimised or maximised: $actions"

checked_bell() { e2e_atspi tree | awk -F' [|] ' '$1 ~ /radio button$/ && $5 ~ /checked/ { print $2 }'; }
checked_is() { [ "$(checked_bell)" = "$1" ]; }
e2e_until 5 checked_is "Bell 1" || e2e_fail "the bell setup opens with \"$(checked_bell)\", not \"Bell 1\""

# Behind the main window, then "Bell Setup" again brings it to the front.
e2e_click "$main" 40 300 # the list, beside the bell setup window
e2e_until 10 above "$main" "$setup" || e2e_fail "a click on the main window left it below the bell setup ($(stacking))"
e2e_press "$main" "Bell Setup"
e2e_until 10 above "$setup" "$main" ||
  e2e_fail "\"Bell Setup\" left its open window behind the main window ($(stacking))"
[ "$(e2e_windows | awk '$4 == 290 && $5 == 148' | wc -l)" -eq 1 ] || e2e_fail "a second bell setup window opened"
e2e_log "bell setup: \"Bell Setup\" raised it"

# A bell picked, another program activated and back: still picked.
e2e_check "$setup" "radio button" "Bell 3"
e2e_until 5 checked_is "Bell 3" || e2e_fail "clicking \"Bell 3\" selected \"$(checked_bell)\""
e2e_spawn xmessage xmessage -name other -geometry 200x80+20+20 "another program"
other=""
find_other() { other=$(xdotool search --classname '^other$' 2>/dev/null | head -n1) && [ -n "$other" ]; }
e2e_until 15 find_other || e2e_fail "xmessage showed no window"
xdotool windowactivate --sync "$other" >/dev/null 2>&1 || true
e2e_until 5 test "$(xdotool getactivewindow 2>/dev/null)" = "$other" || e2e_fail "xmessage did not get the focus"
sleep 0.5
xdotool windowactivate --sync "$setup" >/dev/null 2>&1 || true
e2e_until 5 test "$(xdotool getactivewindow 2>/dev/null)" = "$setup" || e2e_fail "the bell setup did not get the focus back"
sleep 0.5
checked_is "Bell 3" || e2e_fail "back from another program the bell setup shows \"$(checked_bell)\", not the picked \"Bell 3\""
[ "$(od -An -c "$prog/bell.txt" | tr -s ' ')" = " B e l l 1 \r \n" ] || e2e_fail "bell.txt changed without Update"
e2e_log "bell setup: the pick survived another program"

# Alt+F4 is its "Close": gone and unloaded, nothing stored, the main window stays.
alt_f4 "$setup" "the bell setup"
e2e_wait_window_gone 290 148
[ "$(od -An -c "$prog/bell.txt" | tr -s ' ')" = " B e l l 1 \r \n" ] || e2e_fail "Alt+F4 on the bell setup stored a bell"
expect_main_and_icon "Alt+F4 on the bell setup"
# Opened again it starts afresh from bell.txt.
e2e_press "$main" "Bell Setup"
setup=$(e2e_wait_window 290 148)
e2e_until 5 checked_is "Bell 1" || e2e_fail "the bell setup reopened with \"$(checked_bell)\""
e2e_press "$setup" Close
e2e_wait_window_gone 290 148

# --- the new task window: Alt+F4 is "Close" ------------------------------------------------------
e2e_press "$main" "Create Task"
newtask=$(e2e_wait_window 419 200)
e2e_wait_window_gone 729 441
alt_f4 "$newtask" "the new task window"
e2e_wait_window_gone 419 200
expect_main_and_icon "Alt+F4 on the new task window"
e2e_log "new task window: Alt+F4 brought the main window back"

# --- the task editor: "Edit" at once edits the first row; Alt+F4 is "Close" ---------------------
e2e_press "$main" Edit
editor=$(e2e_wait_window 601 186)
e2e_no_dialog || e2e_fail "\"Edit\" right after the list filled said: $(e2e_atspi_texts dialog)"
desc=$(e2e_object_text text Description)
[ "$desc" = "Stand-up meeting" ] || e2e_fail "\"Edit\" right after the list filled opened \"$desc\", not the first row"
alt_f4 "$editor" "the task editor"
e2e_wait_window_gone 601 186
expect_main_and_icon "Alt+F4 on the task editor"
[ "$(e2e_sql "$prog" "select t_desc || '|' || t_grade || '|' || t_snooze from kiv_master where t_id = '20300514081500'")" = "Stand-up meeting|Important|1" ] ||
  e2e_fail "Alt+F4 on the task editor changed the task"
e2e_log "task editor: Alt+F4 brought the main window back"

# --- the main window: Alt+F4 is "H&ide", the tray icon brings it back ------------------------------
alt_f4 "$main" "the main window"
e2e_wait_window_gone 729 441
e2e_expect_running "Alt+F4 on the main window"
e2e_wait_tray_icons 1
e2e_tray_double_click
main=$(e2e_wait_window 729 441)
e2e_log "main window: Alt+F4 hid it to the tray"

# --- the option menu from the keyboard -----------------------------------------------------------
xdotool windowactivate --sync "$main" >/dev/null 2>&1 || true
e2e_until 5 test "$(xdotool getactivewindow 2>/dev/null)" = "$main" || e2e_fail "the main window did not get the focus"
e2e_geometry "$main"
e2e_object_at "$main" label "O p t i o n"
read -r lx ly lw lh <<<"$E2E_OBJECT"
want_x=$((WX + lx + lw / 2)) want_y=$((WY + ly + lh / 2))
for keys in Menu shift+F10; do
  xdotool key --clearmodifiers "$keys"
  read -r _ mx my _ _ < <(e2e_wait_menu) || e2e_fail "$keys opened no menu"
  [ $((mx - want_x)) -le 2 ] && [ $((want_x - mx)) -le 2 ] && [ $((my - want_y)) -le 2 ] && [ $((want_y - my)) -le 2 ] ||
    e2e_fail "$keys opened the menu at $mx,$my, not at the centre of \"O p t i o n\" ($want_x,$want_y)"
  xdotool key Escape
  e2e_until 5 e2e_no_menu || e2e_fail "Escape did not close the menu opened by $keys"
done
e2e_log "option menu: the menu key and Shift+F10 open it at \"O p t i o n\""
# "&Exit" without the mouse.
xdotool key --clearmodifiers shift+F10
e2e_wait_menu >/dev/null
e2e_key e
e2e_wait_exit 10 || e2e_fail "kiv did not end after \"&Exit\" from the keyboard"
[ "$E2E_KIV_STATUS" -eq 0 ] || e2e_fail "\"&Exit\" ended kiv with status $E2E_KIV_STATUS"
e2e_log "windows scenario passed"
