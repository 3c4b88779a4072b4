#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The kiv developers
# SPDX-License-Identifier: GPL-3.0-or-later
# Writes that cannot be made, on the real program: a read-only kiv.mdb, and separately a
# read-only program folder around a writable one. "Create", "Update", "End Task" and a ringing
# alarm's "S n o o z e" must each fail with a critical message box that names kiv.mdb and says
# it could not be written; the program keeps running, the window and the typing stay, and not
# a row changes.
. "$(dirname "$0")/lib.sh"
e2e_desktop x11 tray atspi sound

# As root the file modes stop nothing: the immutable flag does (ext4). Undone at the end,
# before the folders are deleted.
LOCKED=()
lock()
{
  if [ "$(id -u)" -eq 0 ]; then
    chattr +i "$1" || e2e_fail "cannot make $1 immutable"
  else
    chmod a-w "$1"
  fi
  LOCKED+=("$1")
}
unlock()
{
  if [ "$(id -u)" -eq 0 ]; then
    chattr -i "$1"
  else
    chmod u+w "$1"
  fi
}
unlock_all()
{
  local f
  for f in "${LOCKED[@]}"; do unlock "$f" 2>/dev/null; done
  LOCKED=()
}
e2e_on_cleanup unlock_all

edit=20300512170210
ring=20300514081500
later=20300513093000
dump() { sqlite3 -batch "$1/kiv.mdb" .dump; }
# Task rows of dump BEFORE that dump AFTER no longer holds as they were.
rows_lost()
{
  comm -23 <(grep '^INSERT INTO kiv_master' <<<"$1" | sort) <(grep '^INSERT INTO kiv_master' <<<"$2" | sort) | wc -l
}

FAILED=()
# verdict FAULT PROBLEM...: one line of the table; the problems (if any) fail the test at
# the end, after every case was tried.
verdict()
{
  local fault=$1 lost
  shift
  lost=$(rows_lost "$BEFORE" "$(dump "$DIR")")
  [ "$lost" -eq 0 ] || set -- "$@" "$lost task rows changed or gone"
  [ "$(dump "$DIR")" = "$BEFORE" ] || [ "$lost" -gt 0 ] || set -- "$@" "the database changed"
  if [ $# -eq 0 ]; then
    e2e_fault "$fault" yes 0
  else
    e2e_fault "$fault" no "$lost"
    FAILED+=("$fault: $(printf '%s; ' "$@")")
    printf '\nCASE FAILED (%s): %s\n' "$fault" "$*" >&2
  fi
}

# The failure message after a write: critical, names kiv.mdb, says it could not be written.
# Answers it with Return; PROBLEMS gets what was wrong.
expect_write_refused()
{
  local what=$1 shown="" file="kiv.mdb in $DIR"
  PROBLEMS=()
  if ! e2e_until 20 eval '! e2e_no_dialog || e2e_not_alive "$E2E_KIV_PID"' || e2e_no_dialog; then
    PROBLEMS+=("no message box after $what")
    return 0
  fi
  names_file() { shown=$(e2e_atspi_texts dialog) && grep -qF "$file" <<<"$shown"; }
  if ! e2e_until 10 names_file; then
    shown=$(e2e_atspi_texts dialog) || true
    PROBLEMS+=("the message box after $what does not name $file; it shows: $shown")
  elif ! grep -F "$file" <<<"$shown" | grep -iE "(cannot|can not|could not|can't|couldn't) be (written|saved)" >/dev/null; then
    PROBLEMS+=("the message box after $what does not say that the file could not be written; it shows: $shown")
  fi
  e2e_log "$what: the message box shows: $(paste -sd'|' <<<"$shown")"
  grep -qF "$file" "$E2E_TMP/kiv.err" || PROBLEMS+=("stderr does not name $file after $what")
  e2e_answer_dialog Return
  e2e_alive "$E2E_KIV_PID" || PROBLEMS+=("kiv ended after $what")
}

# The confirmation of "End Task" answered with OK. The failure's message box follows at once,
# so this waits for the question to go, not for every message box to close.
asks_to_end()
{
  local shown
  shown=$(e2e_atspi_texts dialog) || return 1
  grep -qF "Are you sure you want to end this task?" <<<"$shown"
}
confirm_end()
{
  local id
  id=$(e2e_wait_dialog)
  e2e_until 10 asks_to_end || e2e_fail "\"End Task\" asks: $(e2e_atspi_texts dialog)"
  e2e_activate_dialog "$id"
  e2e_key Return
  e2e_until 10 eval '! asks_to_end' || e2e_fail "the question of \"End Task\" did not close on Return"
}

# The same X window is still mapped (not closed, nor replaced by a new one).
viewable()
{
  local info
  info=$(xwininfo -id "$1" 2>/dev/null) && grep -q 'Map State: IsViewable' <<<"$info"
}

description_is()
{
  [ "$(e2e_object_text text Description)" = "$1" ]
}

# Types TEXT over the description in WINDOW (a NAME such as "editor") and presses BUTTON: the
# write is refused, and the window and the typing stay. One line of the table.
description_refused()
{
  local window=$1 name=$2 button=$3 text=$4
  e2e_focus "$window" text Description
  e2e_key ctrl+a
  e2e_type "$text"
  e2e_click_object "$window" "push button" "$button"
  expect_write_refused "\"$button\" ($mode read-only)"
  viewable "$window" || PROBLEMS+=("the $name closed")
  e2e_until 5 description_is "$text" ||
    PROBLEMS+=("the typed description became \"$(e2e_object_text text Description)\"")
  verdict "read-only $mode: \"$button\" a task" "${PROBLEMS[@]}"
}

# One folder, locked as MODE says (file: kiv.mdb itself; folder: the program folder).
readonly_case()
{
  local mode=$1 target
  DIR="$E2E_TMP/ro-$mode"
  e2e_folder "$DIR"
  e2e_add_task "$DIR" "$edit" "Water the plants" Normal No
  e2e_add_task "$DIR" "$later" "Renew the parking permit" Important Yes 2030-05-20 09:30
  e2e_add_task "$DIR" "$ring" "Call O'Brien about the invoice" Hot Yes 2030-05-15 09:00
  BEFORE=$(dump "$DIR")
  [ "$mode" = file ] && target="$DIR/kiv.mdb" || target="$DIR"
  lock "$target"
  # The lock holds for this user.
  if [ "$mode" = file ]; then
    (: >>"$DIR/kiv.mdb") 2>/dev/null && e2e_fail "$mode: kiv.mdb can still be written"
  else
    (: >"$DIR/probe") 2>/dev/null && e2e_fail "$mode: a file can still be made in $DIR"
    [ -w "$DIR/kiv.mdb" ] || e2e_fail "$mode: kiv.mdb itself is not writable"
  fi
  e2e_log "$mode: locked $target"

  # Half an hour before the alarm, so that the load marks nothing done.
  e2e_run_kiv "$DIR" '2030-05-15 08:30:00'
  local main newtask editor alarm
  main=$(e2e_wait_window 729 441)

  # "Create": the new task window and the typing stay.
  e2e_press "$main" "Create Task"
  newtask=$(e2e_wait_window 419 200)
  description_refused "$newtask" "new task window" Create "Buy stamps for the letters to O'Neill"
  e2e_click_object "$newtask" "push button" Close
  main=$(e2e_wait_window 729 441)

  # "Update": the editor and the changed description stay.
  e2e_click_object "$main" "table cell" "$edit"
  e2e_press "$main" Edit
  editor=$(e2e_wait_window 601 186)
  description_refused "$editor" editor Update "Water the plants and the hedge"

  # "End Task", answered with OK: the editor stays.
  e2e_click_object "$editor" "push button" "End Task"
  confirm_end
  expect_write_refused "\"End Task\" ($mode read-only)"
  viewable "$editor" || PROBLEMS+=("the editor closed")
  verdict "read-only $mode: \"End Task\" (OK)" "${PROBLEMS[@]}"
  e2e_click_object "$editor" "push button" Close
  main=$(e2e_wait_window 729 441)
  local rows
  rows=$(e2e_list_rows)
  grep -qF "$edit" <<<"$rows" || e2e_fail "$mode: the task list lost $edit: $rows"
  e2e_exit_via_option "$main"

  # "S n o o z e" on a ringing alarm: the alarm window stays.
  e2e_run_kiv "$DIR" '2030-05-15 08:59:52'
  main=$(e2e_wait_window 729 441)
  alarm=$(e2e_wait_window 449 153 30)
  # Every poll in the alarm's minute shows the window again: watch that it never goes away.
  rm -f "$E2E_TMP/alarm-gone"
  (
    while :; do
      viewable "$alarm" || date +%T.%N >>"$E2E_TMP/alarm-gone"
      sleep 0.05
    done
  ) &
  local watch=$!
  e2e_press "$alarm" "S n o o z e"
  expect_write_refused "\"S n o o z e\" ($mode read-only)"
  sleep 2
  kill "$watch"
  wait "$watch" 2>/dev/null || true
  viewable "$alarm" || PROBLEMS+=("the alarm window closed")
  [ ! -e "$E2E_TMP/alarm-gone" ] ||
    PROBLEMS+=("the alarm window went away for a while (at $(head -n1 "$E2E_TMP/alarm-gone"))")
  verdict "read-only $mode: \"S n o o z e\" a ringing alarm" "${PROBLEMS[@]}"
  e2e_expect_running "after the refused snooze"
  e2e_exit_via_option "$main"

  unlock "$target"
  [ "$(dump "$DIR")" = "$BEFORE" ] || e2e_fail "$mode: the database changed: $(diff <(echo "$BEFORE") <(dump "$DIR"))"
  [ -z "$(e2e_journals "$DIR")" ] ||
    e2e_fail "$mode: a journal is left beside kiv.mdb"
  e2e_log "$mode read-only: done"
}

readonly_case file
readonly_case folder
[ ${#FAILED[@]} -eq 0 ] || e2e_fail "$(printf '\n  %s' "${FAILED[@]}")"
e2e_log "read-only checks passed"
