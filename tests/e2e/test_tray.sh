#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The kiv developers
# SPDX-License-Identifier: GPL-3.0-or-later
# The tray icon of the real program in trayer: it appears with the window, "J&ump" and
# "H&ide" from the option menu take it away and bring it back, a double-click on it brings
# the window back, a right press opens the option menu at the pointer, and "&Exit" from that
# menu ends the program with status 0 and takes the icon with it. Then a second start while
# the first runs: it ends with status 0 without opening the database, and the first brings
# its window back as on a double-click, with never a second icon or a second process.
. "$(dirname "$0")/lib.sh"
e2e_desktop x11 tray atspi sound
e2e_need strace

folder="$E2E_TMP/prog"
e2e_folder "$folder"

# The processes running this folder's kiv.
kiv_processes() { e2e_kiv_processes "$folder"; }

icons_are() { [ "$(e2e_tray_icon_count)" -eq "$1" ]; }
wait_icons()
{
  e2e_until 10 icons_are "$1" ||
    e2e_fail "${2:-}: trayer holds $(e2e_tray_icon_count) icons of kiv, not $1"
}
main_shown() { ! e2e_no_window 729 441; }
menu_window() { e2e_windows | awk '$6 == "POPUP" {print; exit}'; }
menu_shown() { [ -n "$(menu_window)" ]; }

# The centre of kiv's one icon in the tray: sets IX IY.
icon_centre()
{
  local id x y w h
  read -r id x y w h < <(e2e_tray_icons) || e2e_fail "no icon of kiv in the tray"
  IX=$((x + w / 2)) IY=$((y + h / 2))
}

# "H&ide" from the option menu, then a right press on the icon, which opens the menu.
hide_and_press_icon()
{
  option_menu i
  e2e_wait_window_gone 729 441
  wait_icons 1 "after H&ide"
  icon_centre
  xdotool mousemove "$IX" "$IY" click 3
  e2e_until 5 menu_shown || e2e_fail "a right click on the icon opened no menu"
}

# Opens the option menu from "O p t i o n" and picks an item by its mnemonic.
option_menu()
{
  local main
  main=$(e2e_wait_window 729 441)
  e2e_click_object "$main" label "O p t i o n"
  e2e_until 5 menu_shown || e2e_fail "the option menu did not open"
  e2e_key "$1"
  e2e_until 5 eval '! menu_shown' || e2e_fail "the option menu stayed open after \"$1\""
}

# From the load state (window and icon) to the tray: "J&ump" takes the icon, "H&ide" hides.
to_tray()
{
  option_menu u
  wait_icons 0 "after J&ump"
  main_shown || e2e_fail "the window went away on J&ump"
  option_menu i
  e2e_wait_window_gone 729 441
  wait_icons 1 "after H&ide"
}

# --- the icon and its mouse buttons ----------------------------------------------------------
e2e_run_kiv "$folder"
main=$(e2e_wait_window 729 441)
wait_icons 1 "after the start"
icon_centre
e2e_log "icon at $IX,$IY"
[ "$(kiv_processes | wc -l)" -eq 1 ] || e2e_fail "not one kiv process: $(kiv_processes)"

to_tray

# A single left click and the middle button do nothing.
xdotool mousemove "$IX" "$IY" click 1
sleep 0.8
xdotool click 2
sleep 0.8
e2e_no_window 729 441 || e2e_fail "a single click on the icon brought the window back"
menu_shown && e2e_fail "a left or middle click on the icon opened the menu"
icons_are 1 || e2e_fail "a single click on the icon changed the tray"

# A left double-click brings the window back and takes the icon away.
icon_centre
xdotool mousemove "$IX" "$IY" click --repeat 2 --delay 60 1
main=$(e2e_wait_window 729 441 10)
wait_icons 0 "after the double-click"
e2e_expect_running "after the double-click"

# A right press opens the option menu at the pointer; "J&ump" from it brings the window back.
hide_and_press_icon
read -r menu mx my mw mh _ < <(menu_window)
# At the pointer: the menu is moved only as far as it takes to stay in the work area, which
# ends above trayer's 24-pixel panel.
dx=0 dy=0
[ "$IX" -lt "$mx" ] && dx=$((mx - IX))
[ "$IX" -gt $((mx + mw)) ] && dx=$((IX - mx - mw))
[ "$IY" -lt "$my" ] && dy=$((my - IY))
[ "$IY" -gt $((my + mh)) ] && dy=$((IY - my - mh))
[ "$dx" -le 2 ] && [ "$dy" -le 26 ] || e2e_fail "the menu ${mw}x${mh}+$mx+$my is not at the pointer $IX,$IY"
e2e_screenshot "$menu" tray-menu
e2e_key u
main=$(e2e_wait_window 729 441 10)
wait_icons 0 "after J&ump from the icon's menu"

# "&Exit" from the icon's menu: the icon goes and the program ends with status 0.
hide_and_press_icon
e2e_key e
e2e_wait_exit 10 || e2e_fail "kiv did not end after \"&Exit\" from the icon's menu"
[ "$E2E_KIV_STATUS" -eq 0 ] || e2e_fail "\"&Exit\" ended kiv with status $E2E_KIV_STATUS"
wait_icons 0 "after &Exit"
[ ! -s "$E2E_TMP/kiv.err" ] || e2e_fail "kiv wrote to stderr: $(e2e_kiv_stderr)"

# --- a second start ----------------------------------------------------------------------------
# The socket file of the first run is still there (the exit is immediate); it answers no
# more, so this start runs.
e2e_run_kiv "$folder"
first=$E2E_KIV_PID
main=$(e2e_wait_window 729 441)
wait_icons 1 "after the restart"
to_tray

# The second start must not open the database: it only looks up which file kiv.mdb is (the
# guard is the database itself), hands over to the first run and ends. Traced to prove it.
(
  while :; do
    n=$(e2e_tray_icon_count)
    [ "$n" -le 1 ] || echo "$n" >>"$E2E_TMP/too-many-icons"
    sleep 0.05
  done
) &
watcher=$!
status=0
(cd / && exec timeout 20 strace -f -qq -e trace=open,openat,openat2 -o "$E2E_TMP/second.trace" \
  "$folder/kiv") >"$E2E_TMP/second.out" 2>&1 || status=$?
kill "$watcher" 2>/dev/null
wait "$watcher" 2>/dev/null || true
opened=$(grep -F "/kiv.mdb" "$E2E_TMP/second.trace" | grep -v O_PATH || true)
[ -z "$opened" ] || e2e_fail "the second start opened the database: $opened"
[ "$status" -eq 0 ] || e2e_fail "the second start ended with status $status: $(cat "$E2E_TMP/second.out")"
[ ! -s "$E2E_TMP/second.out" ] || e2e_fail "the second start wrote: $(cat "$E2E_TMP/second.out")"
e2e_no_dialog || e2e_fail "a message box opened on the second start"
[ ! -e "$E2E_TMP/too-many-icons" ] || e2e_fail "trayer held $(sort -u "$E2E_TMP/too-many-icons" | tr '\n' ' ')icons"

# The first brought its window back as a double-click would: shown, its icon gone.
main=$(e2e_wait_window 729 441 10)
wait_icons 0 "after the second start"
E2E_KIV_PID=$first
e2e_expect_running "after the second start"
[ "$(kiv_processes)" = "$first" ] || e2e_fail "kiv processes: $(kiv_processes | tr '\n' ' '), not only $first"

# Once more while the window shows without an icon: nothing changes, still one process.
status=0
(cd / && exec timeout 20 "$folder/kiv") >"$E2E_TMP/second.out" 2>&1 || status=$?
[ "$status" -eq 0 ] || e2e_fail "the third start ended with status $status"
sleep 0.5
main_shown || e2e_fail "the window went away on the third start"
icons_are 0 || e2e_fail "the third start left $(e2e_tray_icon_count) icons"
[ "$(kiv_processes)" = "$first" ] || e2e_fail "kiv processes: $(kiv_processes | tr '\n' ' '), not only $first"

option_menu e
e2e_wait_exit 10 || e2e_fail "kiv did not end after \"&Exit\""
[ "$E2E_KIV_STATUS" -eq 0 ] || e2e_fail "\"&Exit\" ended kiv with status $E2E_KIV_STATUS"
e2e_log "tray checks passed"
