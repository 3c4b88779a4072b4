#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The kiv developers
# SPDX-License-Identifier: GPL-3.0-or-later
# Shift+Enter in a description is a new line: the new task window and the editor store "\n"
# (never U+2028, the text box's own line separator), as for Enter. The editor is opened with
# Enter on the list's row.
. "$(dirname "$0")/lib.sh"
e2e_desktop x11 tray atspi

prog="$E2E_TMP/prog"
e2e_folder "$prog"
e2e_run_kiv "$prog" '2030-05-15 08:30:00'
main=$(e2e_wait_window 729 441)
hex_of() { printf '%s' "$1" | od -An -tx1 | tr -d ' \n' | tr a-f A-F; }
stored_hex() { e2e_sql "$prog" 'select hex(t_desc) from kiv_master'; }

e2e_press "$main" "Create Task"
newtask=$(e2e_wait_window 419 200)
e2e_focus "$newtask" text Description
e2e_type "Buy milk"
e2e_key shift+Return
e2e_type "and eggs"
e2e_press "$newtask" Create
e2e_answer_dialog Return
want=$(hex_of $'Buy milk\nand eggs')
[ "$(stored_hex)" = "$want" ] ||
  e2e_fail "Shift+Enter in the new task window stored $(e2e_sql "$prog" 'select quote(t_desc) from kiv_master') (hex $(stored_hex)), not a newline"
e2e_press "$newtask" Close
main=$(e2e_wait_window 729 441)

# Enter on the row opens the editor.
e2e_focus "$main" "tree" "Tasks"
e2e_key Return
editor=$(e2e_wait_window 601 186 15)
e2e_focus "$editor" text Description
e2e_key ctrl+End
e2e_key shift+KP_Enter
e2e_type "and bread"
e2e_press "$editor" Update
e2e_wait_window 729 441 >/dev/null
want=$(hex_of $'Buy milk\nand eggs\nand bread')
[ "$(stored_hex)" = "$want" ] ||
  e2e_fail "Shift+Enter in the editor stored $(e2e_sql "$prog" 'select quote(t_desc) from kiv_master') (hex $(stored_hex)), not a newline"
e2e_log "Shift+Enter newline scenario passed"
