# SPDX-FileCopyrightText: 2026 The kiv developers
# SPDX-License-Identifier: GPL-3.0-or-later
# shellcheck shell=bash
# A CalDAV server (Radicale) on the loopback and vdirsyncer between it and a folder of .ics
# files, for tests that share one task list among program folders. Source after lib.sh and
# e2e_init (or e2e_desktop):
#
#   caldav_start_server
#   caldav_vdir_config A "$E2E_TMP/icsA"     # the task folder is then $E2E_TMP/icsA/tasks
#   caldav_vdir A discover; caldav_vdir A sync

CALDAV_PORT=""
CALDAV_PID=""
CALDAV_USER=kiv

# A free TCP port of the loopback.
caldav_free_port()
{
  "$E2E_PY" -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# Radicale with its own storage and a user whose password is made now, kept in a file only
# the test reads (vdirsyncer fetches it from there).
caldav_start_server()
{
  e2e_need radicale vdirsyncer curl
  local dir=$E2E_TMP/radicale
  mkdir -p "$dir/storage"
  ( umask 077 && "$E2E_PY" -c 'import secrets; print(secrets.token_urlsafe(24))' >"$dir/password" )
  # Plain: the users file is as private as the password file beside it.
  ( umask 077 && printf '%s:%s\n' "$CALDAV_USER" "$(cat "$dir/password")" >"$dir/users" )
  CALDAV_PORT=$(caldav_free_port)
  cat >"$dir/config" <<EOF
[server]
hosts = 127.0.0.1:$CALDAV_PORT
[auth]
type = htpasswd
htpasswd_filename = $dir/users
htpasswd_encryption = plain
[storage]
filesystem_folder = $dir/storage
[logging]
level = info
EOF
  caldav_restart_server
}

# Starts the server again with the same storage and users (after caldav_stop_server).
caldav_restart_server()
{
  e2e_spawn radicale radicale --config "$E2E_TMP/radicale/config"
  CALDAV_PID=$E2E_LAST_PID
  e2e_until 20 caldav_server_answers ||
    e2e_fail "Radicale did not answer on 127.0.0.1:$CALDAV_PORT: $(tail -5 "$E2E_TMP/log/radicale.log")"
  e2e_log "Radicale on 127.0.0.1:$CALDAV_PORT (pid $CALDAV_PID)"
}

caldav_server_answers()
{
  curl -fsS -o /dev/null -X PROPFIND -H "Depth: 0" -u "$CALDAV_USER:$(cat "$E2E_TMP/radicale/password")" \
    "http://127.0.0.1:$CALDAV_PORT/$CALDAV_USER/"
}

caldav_stop_server()
{
  e2e_stop_pid "$CALDAV_PID"
  ! caldav_server_answers 2>/dev/null || e2e_fail "Radicale still answers after it was stopped"
}

# vdirsyncer's configuration for machine NAME: its folder of .ics files under DIR (the
# collection "tasks" in DIR/tasks) paired with the same collection on the server.
caldav_vdir_config()
{
  local name=$1 dir=$2 conf=$E2E_TMP/vdirsyncer-$1
  mkdir -p "$conf/status" "$dir"
  cat >"$conf/config" <<EOF
[general]
status_path = "$conf/status/"

[pair kiv]
a = "kiv_folder"
b = "kiv_server"
collections = ["tasks"]
metadata = ["displayname"]

[storage kiv_folder]
type = "filesystem"
path = "$dir"
fileext = ".ics"

[storage kiv_server]
type = "caldav"
url = "http://127.0.0.1:$CALDAV_PORT/"
username = "$CALDAV_USER"
password.fetch = ["command", "cat", "$E2E_TMP/radicale/password"]
EOF
}

# vdirsyncer of machine NAME with ARGS; its output goes to the log and to stdout.
caldav_vdir()
{
  local name=$1
  shift
  # discover asks before it makes a collection; the answer is yes.
  yes 2>/dev/null | timeout 60 vdirsyncer --config "$E2E_TMP/vdirsyncer-$name/config" "$@" 2>&1 |
    tee -a "$E2E_TMP/log/vdirsyncer-$name.log"
  return "${PIPESTATUS[1]}"
}

# The .ics files of a folder, one per line (none: nothing).
caldav_ics_files() { find "$1" -maxdepth 1 -name '*.ics' -printf '%f\n' | sort; }
