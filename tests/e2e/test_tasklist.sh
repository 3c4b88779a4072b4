#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The kiv developers
# SPDX-License-Identifier: GPL-3.0-or-later
# Start: the task list window appears at its size, centred, and lists the tasks of the
# folder's database in the engine's order; a header click sorts; the tray icon is present.
. "$(dirname "$0")/lib.sh"
e2e_desktop x11 tray atspi

prog="$E2E_TMP/prog"
e2e_folder "$prog"
e2e_add_task "$prog" 20300514081500 "Call O'Brien about the \"spring\" invoice" Hot Yes 2030-05-14 09:30 1
e2e_add_task "$prog" 20300512170210 "Water the plants" Normal No
e2e_add_task "$prog" 20300513100000 "Team meeting: bring the slides" Important Yes 2030-05-16 10:00
e2e_add_task "$prog" X-42 "Imported from the old list" Normal No
expected=$(printf '%s\n' \
  $'20300514081500\tCall O\'Brien about the "spring" invoice\tHot\tYes' \
  $'20300512170210\tWater the plants\tNormal\tNo' \
  $'20300513100000\tTeam meeting: bring the slides\tImportant\tYes' \
  $'X-42\tImported from the old list\tNormal\tNo')

e2e_run_kiv "$prog" '2030-05-15 08:40:00'
main=$(e2e_wait_window 729 441)
e2e_geometry "$main"
read -r ax ay aw ah _ < <(xprop -root _NET_WORKAREA | sed 's/.*= //; s/,//g')
[ $((WX - ax - (aw - 729) / 2)) -ge -1 ] && [ $((WX - ax - (aw - 729) / 2)) -le 1 ] &&
  [ $((WY - ay - (ah - 441) / 2)) -ge -1 ] && [ $((WY - ay - (ah - 441) / 2)) -le 1 ] ||
  e2e_fail "the main window is at $WX,$WY, not centred in the work area ${aw}x${ah}+$ax+$ay"

rows=$(e2e_list_rows) || e2e_fail "the task list cannot be read through the accessibility interface"
[ "$rows" = "$expected" ] || e2e_fail "the list shows
$rows
instead of
$expected"

# The load sends the window to the tray and shows it again: both are there.
e2e_until 10 test "$(e2e_tray_icon_count)" -eq 1 ||
  e2e_fail "the tray shows $(e2e_tray_icon_count) icons of kiv instead of one"
e2e_check_names "main window"
e2e_screenshot "$main" main-window

# "Grade": ascending by grade text; a second click reverses the order; "Job ID" sorts by id.
column_reads() { [ "$(e2e_list_rows | cut -f"$1" | paste -sd,)" = "$2" ]; }
sort_click()
{
  local header=$1 col=$2 want=$3 what=$4
  sleep 0.6 # a second click on the same place must not count as a double-click
  e2e_click_object "$main" "table column header" "$header"
  e2e_until 5 column_reads "$col" "$want" ||
    e2e_fail "after $what the column reads $(e2e_list_rows | cut -f"$col" | paste -sd,), not $want"
}
sort_click Grade 3 "Hot,Important,Normal,Normal" "one click on \"Grade\""
sort_click Grade 3 "Normal,Normal,Important,Hot" "two clicks on \"Grade\""
sort_click "Job ID" 1 "20300512170210,20300513100000,20300514081500,X-42" "a click on \"Job ID\""

# Nothing was written: the past alarm of another day stays as it was.
e2e_snooze_is "$prog" "20300513100000" 0 ||
  e2e_fail "the start changed a task of another day"
# "O p t i o n" opens its menu with the top left corner at the label's centre.
e2e_geometry "$main"
e2e_object_at "$main" label "O p t i o n"
read -r lx ly lw lh <<<"$E2E_OBJECT"
read -r _ mx my _ < <(e2e_open_option_menu "$main")
want_x=$((WX + lx + lw / 2))
want_y=$((WY + ly + lh / 2))
[ $((mx - want_x)) -ge -2 ] && [ $((mx - want_x)) -le 2 ] &&
  [ $((my - want_y)) -ge -2 ] && [ $((my - want_y)) -le 2 ] ||
  e2e_fail "the option menu opened at $mx,$my, not at the label's centre $want_x,$want_y"
e2e_key Escape
e2e_until 5 e2e_no_menu || e2e_fail "the option menu stayed open after Escape"

e2e_exit_via_option "$main"
e2e_log "task list scenario passed"
