# SPDX-FileCopyrightText: 2026 The kiv developers
# SPDX-License-Identifier: GPL-3.0-or-later
# shellcheck shell=bash
# A CalDAV server (Radicale, or Xandikos) on the loopback and vdirsyncer between it and a
# folder of .ics files, for tests that share one task list among program folders. Source after
# lib.sh and e2e_init (or e2e_desktop):
#
#   caldav_start_server                      # or caldav_start_xandikos
#   caldav_vdir_config A "$E2E_TMP/icsA"     # the task folder is then $E2E_TMP/icsA/tasks
#   caldav_vdir A discover; caldav_vdir A sync
#
# vdirsyncer resolves the conflicts it sees with kivdb resolve, as the README configures it.

CALDAV_PORT=""
CALDAV_PID=""
CALDAV_USER=kiv
CALDAV_KIND=radicale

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
  caldav_await_server Radicale radicale
}

# Waits up to 20 s for the server e2e_spawn just started as TAG (NAME in the messages) to
# answer; it is CALDAV_PID from then on.
caldav_await_server()
{
  local name=$1 tag=$2
  CALDAV_PID=$E2E_LAST_PID
  e2e_until 20 caldav_server_answers ||
    e2e_fail "$name did not answer on 127.0.0.1:$CALDAV_PORT: $(tail -5 "$E2E_TMP/log/$tag.log")"
  e2e_log "$name on 127.0.0.1:$CALDAV_PORT (pid $CALDAV_PID)"
}

caldav_server_answers()
{
  if [ "$CALDAV_KIND" = xandikos ]; then
    curl -fsS -o /dev/null -X PROPFIND -H "Depth: 0" "http://127.0.0.1:$CALDAV_PORT/user/"
    return
  fi
  curl -fsS -o /dev/null -X PROPFIND -H "Depth: 0" -u "$CALDAV_USER:$(cat "$E2E_TMP/radicale/password")" \
    "http://127.0.0.1:$CALDAV_PORT/$CALDAV_USER/"
}

caldav_stop_server()
{
  e2e_stop_pid "$CALDAV_PID"
  ! caldav_server_answers 2>/dev/null || e2e_fail "$CALDAV_KIND still answers after it was stopped"
}

# Xandikos (no login of its own: anyone who reaches the port may read and write) with its
# own storage, its calendars under /user/calendars/.
caldav_start_xandikos()
{
  e2e_need xandikos vdirsyncer curl
  CALDAV_KIND=xandikos
  mkdir -p "$E2E_TMP/xandikos"
  CALDAV_PORT=$(caldav_free_port)
  e2e_spawn xandikos xandikos -d "$E2E_TMP/xandikos" --defaults -l 127.0.0.1 -p "$CALDAV_PORT"
  caldav_await_server Xandikos xandikos
}

# The address of a collection's item on the server, as another client reaches it.
caldav_item_url()
{
  if [ "$CALDAV_KIND" = xandikos ]; then
    echo "http://127.0.0.1:$CALDAV_PORT/user/calendars/$1/$2"
  else
    echo "http://127.0.0.1:$CALDAV_PORT/$CALDAV_USER/$1/$2"
  fi
}

# curl as another client of the server (with the login Radicale asks for).
caldav_curl()
{
  if [ "$CALDAV_KIND" = xandikos ]; then
    curl -fsS "$@"
  else
    curl -fsS -u "$CALDAV_USER:$(cat "$E2E_TMP/radicale/password")" "$@"
  fi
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
conflict_resolution = ["command", "$KIV_BUILD_DIR/tools/kivdb", "resolve", "$dir/tasks"]

[storage kiv_folder]
type = "filesystem"
path = "$dir"
fileext = ".ics"

[storage kiv_server]
type = "caldav"
url = "http://127.0.0.1:$CALDAV_PORT/"
EOF
  [ "$CALDAV_KIND" = xandikos ] || cat >>"$conf/config" <<EOF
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

# Two machines, A and B: program folders $A and $B, each with its folder of .ics files
# ($E2E_TMP/icsA/tasks, $E2E_TMP/icsB/tasks) that vdirsyncer found on the server and synced
# once, the list still empty.
caldav_two_machines()
{
  local m
  # shellcheck disable=SC2034 # the scripts read them
  A=$E2E_TMP/A B=$E2E_TMP/B
  for m in A B; do
    e2e_folder "$E2E_TMP/$m"
    caldav_vdir_config "$m" "$E2E_TMP/ics$m"
  done
  for m in A B; do
    caldav_vdir "$m" discover >/dev/null || e2e_fail "vdirsyncer discover failed for $m"
    caldav_vdir "$m" sync >/dev/null || e2e_fail "vdirsyncer sync failed for $m on an empty list"
  done
  for m in A B; do
    [ -d "$E2E_TMP/ics$m/tasks" ] || e2e_fail "vdirsyncer discover made no local collection for $m"
  done
}

# kivdb sync of machine M: its folder of .ics files and its tasks made equal; every file it
# wrote keeps the rules (caldav_check_written).
caldav_kivdb_sync()
{
  local m=$1 before
  before=$(caldav_snapshot "$E2E_TMP/ics$m/tasks")
  "$KIV_BUILD_DIR/tools/kivdb" sync "$E2E_TMP/ics$m/tasks" "$E2E_TMP/$m" >>"$E2E_TMP/log/kivdb.log" 2>&1 ||
    e2e_fail "kivdb sync failed for $m: $(tail -3 "$E2E_TMP/log/kivdb.log")"
  caldav_check_written "$E2E_TMP/ics$m/tasks" "$before"
}

# One machine's round: the server's news into the folder, the folder and the tasks equal,
# then the folder's news to the server.
caldav_machine_sync()
{
  local m=$1 out
  out=$(caldav_vdir "$m" sync) || e2e_fail "vdirsyncer sync (pull) failed for $m: $out"
  caldav_kivdb_sync "$m"
  out=$(caldav_vdir "$m" sync) || e2e_fail "vdirsyncer sync (push) failed for $m: $out"
}

# The .ics files of a folder, one per line (none: nothing).
caldav_ics_files() { find "$1" -maxdepth 1 -name '*.ics' -printf '%f\n' | sort; }

# The .ics files of a folder with a hash of each, one per line.
caldav_snapshot() { (cd "$1" && find . -maxdepth 1 -name '*.ics' -exec sha1sum {} + | sort); }

# The files kiv wrote keep RFC 5545's rules (the tests' own checker, not libical): every .ics
# file of folder DIR that is new or changed since SNAPSHOT (from caldav_snapshot).
caldav_check_written()
{
  local dir=$1 snapshot=$2 out files=()
  while read -r _ name; do
    files+=("$dir/${name#./}")
  done < <(comm -13 <(printf '%s\n' "$snapshot") <(caldav_snapshot "$dir"))
  [ ${#files[@]} -gt 0 ] || return 0
  out=$("$KIV_BUILD_DIR/tests/icalcheck" "${files[@]}") || e2e_fail "files kiv wrote break RFC 5545: $out"
}

# Whether two iCalendar files hold the same content lines (unfolded, each under the path of
# its components), leaving out properties named in the arguments after the two files (an
# argument "VALARM/ACKNOWLEDGED" names one of a component); what differs goes to stdout.
caldav_same_lines()
{
  "$E2E_PY" - "$@" <<'PY'
import sys

def lines(path, skip):
    data = open(path, 'rb').read().decode('utf-8')
    unfolded = []
    for physical in data.replace('\r\n', '\n').split('\n'):
        if physical[:1] in (' ', '\t') and unfolded:
            unfolded[-1] += physical[1:]
        elif physical:
            unfolded.append(physical)
    out, path_ = [], []
    for line in unfolded:
        if line.startswith('BEGIN:'):
            path_.append(line[6:])
            continue
        if line.startswith('END:'):
            path_.pop()
            continue
        name = line.split(':', 1)[0].split(';', 1)[0]
        if name in skip or (path_[-1] + '/' + name) in skip:
            continue
        out.append('/'.join(path_) + '|' + line)
    return sorted(out)

a, b, skip = sys.argv[1], sys.argv[2], set(sys.argv[3:])
la, lb = lines(a, skip), lines(b, skip)
for line in la:
    if line not in lb:
        print('only in ' + a + ': ' + line)
for line in lb:
    if line not in la:
        print('only in ' + b + ': ' + line)
sys.exit(0 if la == lb else 1)
PY
}

# A task both machines changed, which vdirsyncer sees as a conflict before kivdb sync does
# (the first machine's kivdb sync, or its running kiv, wrote its folder first): kivdb
# resolve ends it as kiv's own rule does, the later edit on both machines and the other kept
# as a conflicting copy whose alarm does not ring again; every vdirsyncer run succeeds.
caldav_conflict_case()
{
  local a=$1 b=$2 id=$3 out
  e2e_add_task "$E2E_TMP/$a" "$id" "Pay the rent" Hot Yes 2030-05-20 09:00 0
  caldav_machine_sync "$a"
  caldav_machine_sync "$b"
  e2e_sql "$E2E_TMP/$b" "update kiv_master set t_desc = 'Pay the rent (B)' where t_id = '$id'"
  touch -d '-1 hour' "$E2E_TMP/$b/kiv.mdb"
  caldav_machine_sync "$b"
  e2e_sql "$E2E_TMP/$a" "update kiv_master set t_desc = 'Pay the rent (A)' where t_id = '$id'"
  caldav_kivdb_sync "$a"
  local before
  before=$(caldav_snapshot "$E2E_TMP/ics$a/tasks")
  out=$(caldav_vdir "$a" sync) || e2e_fail "vdirsyncer sync failed on the conflict: $out"
  grep -q "wins; the other is kept in" <<<"$out" || e2e_fail "vdirsyncer saw no conflict: $out"
  # The conflicting copy kivdb resolve wrote.
  caldav_check_written "$E2E_TMP/ics$a/tasks" "$before"
  local m want
  want=$(printf '%s\n' 'Pay the rent (A)|0' '[Conflicting copy] Pay the rent (B)|1')
  # Two rounds: the copy reaches the server, then the other machine.
  for m in "$a" "$b" "$a" "$b"; do
    caldav_machine_sync "$m"
  done
  for m in "$a" "$b"; do
    [ "$(e2e_sql "$E2E_TMP/$m" "select t_desc || '|' || t_snooze from kiv_master where t_desc like '%Pay the rent%' order by t_desc")" = "$want" ] ||
      e2e_fail "after vdirsyncer's conflict $m holds: $(e2e_sql "$E2E_TMP/$m" "select * from kiv_master where t_desc like '%Pay the rent%'")"
  done
  [ "$(e2e_sql "$E2E_TMP/$a" "select t_desc from kiv_master where t_id = '$id'")" = "Pay the rent (A)" ] ||
    e2e_fail "the later edit did not keep the task's id"
  e2e_log "a conflict vdirsyncer saw ends as kiv's rule says ($CALDAV_KIND)"
}
