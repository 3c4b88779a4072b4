#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The kiv developers
# SPDX-License-Identifier: GPL-3.0-or-later
# The README, followed as a new user would on a machine where kiv never ran: the quick start's
# `make run` (tasks in ~/.local/share/kiv), a task made in the window, "&Exit"; then the CalDAV
# set-up's commands and configuration, read from README.md and run as they are written, the
# questions they ask answered as the README says (htpasswd's password twice, vdirsyncer
# discover's two questions) and checked. Only the names the README calls examples are put in:
# the server's address (a free port of the loopback), the home folder, the password. Then
# `make run` again: the task reaches the server through the folder and vdirsyncer, and a task
# put on the server reaches the running kiv.
. "$(dirname "$0")/lib.sh"
# shellcheck source=caldav.sh
. "$(dirname "$0")/caldav.sh"
e2e_desktop x11 tray atspi
e2e_need make radicale vdirsyncer htpasswd curl
readme=$KIV_SOURCE_DIR/README.md
port=$(caldav_free_port)
password=$("$E2E_PY" -c 'import secrets; print(secrets.token_urlsafe(18))')
user_folder=$HOME/.local/share/kiv

# ---- the README's text --------------------------------------------------------------------
# The CalDAV section's indented blocks, one file each (block1, block2 ...), indentation off.
mkdir -p "$E2E_TMP/readme"
awk -v dir="$E2E_TMP/readme" '
  /^## One task list on several machines/ { in_section = 1; next }
  /^## / { in_section = 0 }
  !in_section { next }
  /^    / { if (!in_block) { n++; in_block = 1 } sub(/^    /, ""); print > (dir "/block" n); next }
  /^$/ && in_block { print "" > (dir "/block" n); next }
  { in_block = 0 }' "$readme"
# shellcheck disable=SC2016 # the README's backquotes, as they are written
grep -qF '| `make run` |' "$readme" || e2e_fail "the README's quick start has no make run"

# As the README calls them examples: the server, the user's home.
examples() { sed -e "s|0\.0\.0\.0:5232|127.0.0.1:$port|g; s|server\.example:5232|127.0.0.1:$port|g; s|/home/me|$HOME|g"; }

# Runs one line of a README block in the user's shell, with ANSWERS on its standard input;
# its output in $E2E_TMP/step.out.
step()
{
  local line=$1 answers=${2:-}
  e2e_log "README: $line"
  printf '%b' "$answers" | (cd "$HOME" && bash -c "$line") >"$E2E_TMP/step.out" 2>&1 ||
    e2e_fail "the README's step \"$line\" failed: $(cat "$E2E_TMP/step.out")"
  cat "$E2E_TMP/step.out" >>"$E2E_TMP/log/readme.log"
}

# A README line as a user runs it: packages are checked (the tests install nothing), the
# server is started in the background, the questions are answered.
run_line()
{
  local line=$1 p
  case $line in
  '' | '#'*) ;;
  'sudo apt install '*)
    for p in ${line#sudo apt install }; do
      dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' ||
        e2e_fail "the README's package $p is not installed (tools/install-deps.sh test installs it)"
    done
    ;;
  radicale\ *)
    line=$(examples <<<"$line")
    e2e_log "README: $line"
    e2e_spawn radicale bash -c "cd \"\$HOME\" && exec $line"
    CALDAV_PID=$E2E_LAST_PID
    ;;
  *htpasswd*)
    step "$line" "$password\n$password\n"
    if ! grep -qF "New password:" "$E2E_TMP/step.out" || ! grep -qF "Re-type new password:" "$E2E_TMP/step.out"; then
      e2e_fail "htpasswd did not ask for the password twice as the README says: $(cat "$E2E_TMP/step.out")"
    fi
    ;;
  *'cat > ~/.config/vdirsyncer/password'*) step "$line" "$password\n" ;;
  'vdirsyncer discover'*)
    step "$line" "y\ny\n"
    [ "$(grep -o 'Should vdirsyncer attempt to create it? \[y/N\]' "$E2E_TMP/step.out" | wc -l)" -eq 2 ] ||
      e2e_fail "vdirsyncer discover did not ask the README's two questions: $(cat "$E2E_TMP/step.out")"
    ;;
  *) step "$(examples <<<"$line")" ;;
  esac
}

run_block()
{
  local line
  while IFS= read -r line; do run_line "$line"; done <"$E2E_TMP/readme/block$1"
}

# ---- the quick start ----------------------------------------------------------------------
make_run()
{
  e2e_spawn make make -C "$KIV_SOURCE_DIR" run BUILD="$KIV_BUILD_DIR" JOBS=4
  E2E_KIV_PID=$E2E_LAST_PID
  E2E_KIV_STATUS=""
}
e2e_log "README: make run"
make_run
main=$(e2e_wait_window 729 441 240)
[ -f "$user_folder/kiv.mdb" ] || e2e_fail "make run made no $user_folder/kiv.mdb"
[ ! -e "$KIV_BUILD_DIR/program/kiv.mdb" ] || e2e_fail "make run keeps the tasks in the build tree"
grep -qF "$user_folder" "$E2E_TMP/log/make.log" || e2e_fail "make run does not say where the tasks are: $(tail -5 "$E2E_TMP/log/make.log")"

e2e_press "$main" "Create Task"
newtask=$(e2e_wait_window 419 200)
e2e_focus "$newtask" text Description
e2e_type "Water the plants"
e2e_press "$newtask" Create
e2e_answer_dialog Return
e2e_press "$newtask" Close
main=$(e2e_wait_window 729 441)
e2e_exit_via_option "$main"
[ "$(sqlite3 "$user_folder/kiv.mdb" 'select t_desc from kiv_master')" = "Water the plants" ] ||
  e2e_fail "the task made in the window is not in $user_folder/kiv.mdb"

# ---- the CalDAV set-up, block by block ----------------------------------------------------
blocks=$(find "$E2E_TMP/readme" -name 'block*' | wc -l)
[ "$blocks" -ge 4 ] || e2e_fail "the README's CalDAV section has $blocks command blocks, not the four of its set-up"
run_block 1
users=$HOME/.config/radicale/users
[ "$(stat -c %a "$users")" = 600 ] || e2e_fail "the README's users file has mode $(stat -c %a "$users"), not 0600"
grep -q "^me:\\\$2[aby]\\\$" "$users" || e2e_fail "the users file holds no bcrypt hash for me"
CALDAV_PORT=$port
CALDAV_USER=me
mkdir -p "$E2E_TMP/radicale"
printf '%s\n' "$password" >"$E2E_TMP/radicale/password"
e2e_until 20 caldav_server_answers || e2e_fail "the README's radicale does not answer on 127.0.0.1:$port: $(tail -5 "$E2E_TMP/log/radicale.log")"
run_block 2
[ "$(stat -c %a "$HOME/.config/vdirsyncer/password")" = 600 ] || e2e_fail "the password file is not mode 0600"
examples <"$E2E_TMP/readme/block3" >"$HOME/.config/vdirsyncer/config"
grep -q '^\[general\]' "$HOME/.config/vdirsyncer/config" || e2e_fail "the README's third block is no vdirsyncer config"
run_block 4
[ "$(cat "$user_folder/sync.txt")" = "$HOME/.local/share/kiv-calendar/tasks" ] ||
  e2e_fail "sync.txt holds \"$(cat "$user_folder/sync.txt")\""

# ---- kiv with the server ------------------------------------------------------------------
e2e_log "README: make run (again)"
make_run
main=$(e2e_wait_window 729 441 240)
folder=$HOME/.local/share/kiv-calendar/tasks
in_folder() { grep -lqs "SUMMARY:Water the plants" "$folder"/*.ics; }
e2e_until 15 in_folder || e2e_fail "kiv did not write its task into $folder"
step "vdirsyncer sync"
storage=$HOME/.local/share/radicale/collection-root/me/tasks
on_server() { grep -lqs "SUMMARY:Water the plants" "$storage"/*.ics; }
on_server || e2e_fail "vdirsyncer sync did not bring the task to the server ($storage)"

# A task made on another machine, put on the server.
printf '%s\r\n' BEGIN:VCALENDAR VERSION:2.0 'PRODID:-//another machine//EN' BEGIN:VTODO \
  UID:other-machine DTSTAMP:20300101T000000Z 'SUMMARY:Call the plumber' END:VTODO END:VCALENDAR \
  >"$E2E_TMP/other.ics"
curl -fsS -u "me:$password" -X PUT --data-binary "@$E2E_TMP/other.ics" -H 'Content-Type: text/calendar' \
  "http://127.0.0.1:$port/me/tasks/other-machine.ics" >>"$E2E_TMP/log/readme.log" 2>&1 ||
  e2e_fail "could not put a task on the server: $(tail -3 "$E2E_TMP/log/readme.log")"
step "vdirsyncer sync"
taken() { [ "$(sqlite3 "$user_folder/kiv.mdb" "select count(*) from kiv_master where t_desc = 'Call the plumber'")" = 1 ]; }
e2e_until 15 taken || e2e_fail "the running kiv did not take the server's task from the folder"
listed() { e2e_list_rows | grep -qF "Call the plumber"; }
e2e_until 10 listed || e2e_fail "the list does not show the server's task"
e2e_exit_via_option "$main"
e2e_log "README quick start and CalDAV scenario passed"
