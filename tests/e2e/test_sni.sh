#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The kiv developers
# SPDX-License-Identifier: GPL-3.0-or-later
# The tray on a StatusNotifierItem host: sway (headless) with waybar, whose tray is the
# watcher and the host. Through the protocol, as the host sees it: the item appears and goes
# exactly when an XEmbed icon does (every row of the tray's states), its tooltip is "Desktop
# Manager", its icon comes as pixmaps, its menu (dbusmenu) offers "J&ump"/"H&ide" and "&Exit";
# the host's activation (its left click) brings the window back; "&Exit" leaves no item.
. "$(dirname "$0")/lib.sh"
e2e_desktop sway

prog="$E2E_TMP/user/prog"
e2e_folder "$prog"
chown -R "$E2E_USER:" "$prog"
# kiv runs on XWayland here, its own choice with both displays there (see test_wayland.sh);
# X input as the user drives the option menu.
export DISPLAY=$E2E_XWAYLAND_DISPLAY
e2e_user_cmd
e2e_run_program "${E2E_USER_CMD[@]}" "$prog/kiv"

main_visible() { ! e2e_no_sway_window 729 441; }
menu_labels() { e2e_sni menu | cut -f2 | paste -sd'|'; }
expect_state() # STEP VISIBLE(yes/no) ITEMS
{
  e2e_wait_sni_count "$3"
  if [ "$2" = yes ]; then e2e_wait_sway_window 729 441; else e2e_wait_sway_window 729 441 gone; fi
  e2e_expect_running "$1"
  e2e_log "$1: window $2, items $3"
}
# "O p t i o n", then the menu's first item (the toggle), with the pointer as a user would.
option_toggle()
{
  local id pop x y w h
  id=$(e2e_as_user xdotool search --onlyvisible --class '^kiv$' | head -n1)
  [ -n "$id" ] || e2e_fail "no window of kiv on XWayland"
  read -r x y w h < <(e2e_user_atspi find label "O p t i o n" 729x441) || e2e_fail "no \"O p t i o n\" is shown"
  e2e_as_user xdotool mousemove --window "$id" $((x + w / 2)) $((y + h / 2)) sleep 0.1 click 1
  e2e_until 10 eval 'e2e_as_user xdotool search --onlyvisible --class "^kiv$" | grep -vqx "$id"' ||
    e2e_fail "the option menu did not open"
  pop=$(e2e_as_user xdotool search --onlyvisible --class '^kiv$' | grep -vx "$id" | head -n1) ||
    e2e_fail "the option menu's window went away before it was clicked"
  e2e_as_user xdotool mousemove --window "$pop" 20 10 sleep 0.2 click 1
}

# After the load: the window and the item at once, "J&ump".
expect_state "load" yes 1
props=$(e2e_sni props)
grep -qx 'ToolTip: Desktop Manager' <<<"$props" || e2e_fail "the item's tooltip is not \"Desktop Manager\": $props"
grep -qx 'Id: kiv' <<<"$props" || e2e_fail "the item's Id is not kiv: $props"
grep -qx 'Status: Active' <<<"$props" || e2e_fail "the item is not active: $props"
menu_path=$(sed -n 's/^Menu: //p' <<<"$props")
[ -n "$menu_path" ] && [ "$menu_path" != /NO_DBUSMENU ] || e2e_fail "the item exports no menu: $props"
sizes=$(sed -n 's/^IconPixmap: //p' <<<"$props")
for s in 16x16 22x22 32x32; do
  grep -qw "$s" <<<"$sizes" || e2e_fail "the item's icon has no $s picture (it has: $sizes)"
done
[ "$(menu_labels)" = "J_ump||_Exit" ] || e2e_fail "the item's menu is \"$(menu_labels)\", not J&ump, a separator, &Exit"

# The host's activation (waybar's left click calls Activate): window stays, item goes.
e2e_sni activate
expect_state "activation while shown" yes 0

# "H&ide" from the option menu: window hidden, item back with "J&ump".
option_toggle
expect_state "H&ide" no 1
[ "$(menu_labels)" = "J_ump||_Exit" ] || e2e_fail "after H&ide the item's menu is \"$(menu_labels)\""
e2e_grim tray-sni-hidden

# The host's activation brings the hidden window back and takes the item.
e2e_sni activate
expect_state "activation while hidden" yes 0

# "J&ump" from the item's own menu (the host shows the dbusmenu, a click sends "clicked").
option_toggle
expect_state "H&ide again" no 1
e2e_sni click J_ump
expect_state "J&ump from the item's menu" yes 0

# "&Exit" from the item's menu: the program ends with status 0 and no item is left.
option_toggle
expect_state "H&ide before exit" no 1
e2e_sni click _Exit
e2e_wait_exit 10 || e2e_fail "kiv did not end after \"&Exit\" from the item's menu"
[ "$E2E_KIV_STATUS" -eq 0 ] || e2e_fail "\"&Exit\" ended kiv with status $E2E_KIV_STATUS"
e2e_wait_sni_count 0
[ -z "$(e2e_sni items)" ] || e2e_fail "the watcher still holds items after \"&Exit\": $(e2e_sni items)"
e2e_until 5 e2e_no_user_kiv || e2e_fail "a kiv still runs after \"&Exit\""
[ ! -s "$E2E_TMP/kiv.err" ] || e2e_fail "kiv wrote to stderr: $(e2e_kiv_stderr)"
