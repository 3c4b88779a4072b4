# SPDX-FileCopyrightText: 2026 The kiv developers
# SPDX-License-Identifier: GPL-3.0-or-later
# What a screen reader sees, and the user's common steps through it. Sourced by lib.sh; uses its
# harness (e2e_spawn, e2e_until, e2e_fail ...).
# shellcheck shell=bash
# Its variables and arguments are its callers': they are not unused.
# shellcheck disable=SC2034,SC2120

# ---- accessibility ------------------------------------------------------------------------

# The accessible tree of kiv's windows (see atspi.py for the format).
e2e_atspi() { timeout 20 "$E2E_PY" "$E2E_LIB_DIR/atspi.py" "$@"; }

# Every name and text shown in kiv's windows, or in the message box ("dialog").
e2e_atspi_texts() { e2e_atspi texts "$@"; }

# ---- common user steps --------------------------------------------------------------------

# Every showing control of kiv has an accessible name a screen reader can speak.
e2e_check_names()
{
  local unnamed
  unnamed=$(e2e_atspi unnamed) || e2e_fail "could not read the accessible tree ($1)"
  [ -z "$unnamed" ] || e2e_fail "$1: controls without an accessible name: $unnamed"
}

# Waits for a pop-up menu of kiv; prints "id x y width height". (Qt keeps pop-ups out of
# the accessible tree, so the menu is found as an X window and driven with its mnemonics.)
e2e_wait_menu() { e2e_wait_window_of_type POPUP "pop-up menu" "${1:-10}"; }

e2e_no_menu() { ! e2e_windows | awk '$6 == "POPUP" {f=1} END {exit !f}'; }

# Opens the main window's option menu with the "O p t i o n" label; prints the menu's
# "id x y width height".
e2e_open_option_menu()
{
  e2e_click_object "$1" label "O p t i o n"
  e2e_wait_menu
}

# "&Exit" from the option menu: the program ends with status 0.
e2e_exit_via_option()
{
  e2e_open_option_menu "$1" >/dev/null
  e2e_key e
  e2e_wait_exit 10 || e2e_fail "kiv did not end after \"&Exit\""
  [ "$E2E_KIV_STATUS" -eq 0 ] || e2e_fail "\"&Exit\" ended kiv with status $E2E_KIV_STATUS"
}

# The task list as a screen reader reads it: one line per row, cells joined by tabs.
e2e_list_rows() { e2e_atspi rows; }
# Whether the task list shows the row of task ID.
e2e_list_has_row() { e2e_list_rows | grep -q "^$1	"; }

# Clicks the centre of the showing object with ROLE and NAME (as the accessibility interface
# names it) in window WID, with BUTTON (1 unless given).
e2e_click_object()
{
  local id=$1 role=$2 name=$3 x y w h
  e2e_object_at "$id" "$role" "$name"
  read -r x y w h <<<"$E2E_OBJECT"
  e2e_click "$id" $((x + w / 2)) $((y + h / 2)) "${4:-1}"
}

# Sets E2E_OBJECT to "x y width height" of the showing object with ROLE and NAME in window
# WID (relative to the window), waiting for it a little; fails when it does not show.
e2e_object_at()
{
  local id=$1 role=$2 name=$3 WX WY WW WH
  e2e_geometry "$id"
  e2e_until 10 e2e_atspi find "$role" "$name" "${WW}x${WH}" ||
    e2e_fail "no $role \"$name\" is shown in the ${WW}x${WH} window"
  E2E_OBJECT=$(e2e_atspi find "$role" "$name" "${WW}x${WH}") || e2e_fail "the $role \"$name\" went away"
  [[ $E2E_OBJECT =~ ^-?[0-9]+\ -?[0-9]+\ [0-9]+\ [0-9]+$ ]] ||
    e2e_fail "the $role \"$name\" in the ${WW}x${WH} window: expected \"x y width height\", the accessible tree gave \"$E2E_OBJECT\""
}

# The push button NAME of window WID, clicked.
e2e_press() { e2e_click_object "$1" "push button" "$2"; }

# Clicks the object with ROLE and NAME in window WID and waits until it has the keyboard
# focus, so that what is typed next goes to it.
e2e_focus()
{
  local id=$1 role=$2 name=$3 WX WY WW WH
  e2e_click_object "$id" "$role" "$name"
  e2e_geometry "$id"
  e2e_until 10 e2e_atspi has focused "$role" "$name" "${WW}x${WH}" ||
    e2e_fail "the $role \"$name\" did not take the focus on a click"
}

# Clicks the radio button or check box NAME of window WID and waits until it is checked
# (with "unchecked": until it is not).
e2e_check()
{
  local id=$1 role=$2 name=$3 want=${4:-checked} WX WY WW WH
  e2e_click_object "$id" "$role" "$name"
  e2e_geometry "$id"
  if [ "$want" = checked ]; then
    e2e_until 10 e2e_atspi has checked "$role" "$name" "${WW}x${WH}"
  else
    e2e_until 10 eval '! e2e_atspi has checked "$role" "$name" "${WW}x${WH}"'
  fi || e2e_fail "the $role \"$name\" is not $want after a click"
}

# The text of the showing object with ROLE and NAME (its text, else its name).
e2e_object_text()
{
  e2e_atspi tree | awk -F' [|] ' -v r="$1" -v n="$2" '{ sub(/^ */, "", $1) }
    $1 == r && $2 == n && $5 ~ /showing/ { print $3; exit }'
}

# The one tray icon of kiv: sets TX TY (its centre on the screen); fails when there is none.
e2e_tray_icon_centre()
{
  local line id x y w h
  line=$(e2e_tray_icons | head -n1)
  [ -n "$line" ] || e2e_fail "kiv has no icon in the tray"
  read -r id x y w h <<<"$line"
  TX=$((x + w / 2)) TY=$((y + h / 2))
}

# Double-clicks (left) or presses the right button on the tray icon, as a user would.
e2e_tray_double_click()
{
  e2e_tray_icon_centre
  xdotool mousemove "$TX" "$TY" sleep 0.1 click --repeat 2 --delay 120 1
}

e2e_tray_right_click()
{
  e2e_tray_icon_centre
  xdotool mousemove "$TX" "$TY" sleep 0.1 click 3
}

# Waits until kiv has COUNT icons in the tray.
e2e_wait_tray_icons()
{
  e2e_until "${2:-10}" test "$(e2e_tray_icon_count)" -eq "$1" ||
    e2e_fail "the tray shows $(e2e_tray_icon_count) icons of kiv, not $1"
}
