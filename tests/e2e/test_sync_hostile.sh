#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The kiv developers
# SPDX-License-Identifier: GPL-3.0-or-later
# A sync folder that holds hostile files beside a normal one: a 24 MB line, a 9 MB line,
# 200,000 nested components, a FIFO, a symlink to /dev/zero. The running kiv syncs through a
# kivdb child: the alarm of 09:00 rings on time, the normal file's task arrives, each hostile
# file is named in the report, and kiv itself never maps libical.
. "$(dirname "$0")/lib.sh"
e2e_desktop x11 tray atspi sound

prog="$E2E_TMP/prog"
e2e_folder "$prog"
[ -x "$prog/kivdb" ] || e2e_fail "the prepared folder has no kivdb beside kiv"
ics="$prog/ics"
mkdir -p "$ics"
printf 'ics\n' >"$prog/sync.txt"
ring=20300514081500
e2e_add_task "$prog" "$ring" "Call the bank about the loan" Hot Yes 2030-05-15 09:00
python3 - "$ics" <<'PY'
import os, sys
d = sys.argv[1]
head = 'BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n'
def todo(uid, summary):
    return ('BEGIN:VTODO\r\nUID:%s\r\nDTSTAMP:20300501T100000Z\r\nSUMMARY:%s\r\n'
            'DUE:20300515T100000Z\r\nEND:VTODO\r\n' % (uid, summary))
open(d + '/normal.ics', 'w').write(head + todo('phone-1', 'From the phone') + 'END:VCALENDAR\r\n')
for mb in (24, 9):
    open(d + '/line%d.ics' % mb, 'w').write(head + todo('l%d' % mb, 'a' * (mb << 20)) + 'END:VCALENDAR\r\n')
open(d + '/nested.ics', 'w').write(head + 'BEGIN:VTODO\r\n' * 200000 + 'END:VTODO\r\n' * 200000 +
                                   'END:VCALENDAR\r\n')
os.mkfifo(d + '/fifo.ics')
os.symlink('/dev/zero', d + '/zero.ics')
PY

start_ns=$(date +%s%N)
e2e_run_kiv "$prog" '2030-05-15 08:59:50'
e2e_wait_window 729 441 >/dev/null
pid=$(e2e_kiv_processes "$(cd "$prog" && pwd -P)" | head -n1)
[ -n "$pid" ] || e2e_fail "no process runs $prog/kiv"
# 09:00 is 10 s after the start; the window is seen once it has stood for half a second.
e2e_wait_window 449 153 40 >/dev/null
late=$((($(date +%s%N) - start_ns) / 1000000 - 10000))
e2e_log "the alarm window of 09:00 was seen ${late} ms after its minute began"
[ "$late" -lt 4000 ] || e2e_fail "the alarm of 09:00 rang ${late} ms late beside the hostile files"
shown=$(e2e_object_text text "Task description")
[ "$shown" = "Call the bank about the loan" ] || e2e_fail "the alarm window shows \"$shown\""
[ "$(grep -c libical "/proc/$pid/maps" || true)" = 0 ] ||
  e2e_fail "kiv has mapped libical: $(grep libical "/proc/$pid/maps" | head -n1)"

# The normal file's task arrives; each hostile file is named, the sync goes on.
arrived() { [ "$(e2e_sql "$prog" "select count(*) from kiv_master where t_desc = 'From the phone'")" = 1 ]; }
reported() { e2e_kiv_stderr | grep -q "zero.ics"; }
e2e_until 60 arrived ||
  e2e_fail "the normal file's task did not arrive: $(e2e_kiv_stderr | tail -n 5)"
e2e_until 30 reported || e2e_fail "no report of the sync: $(e2e_kiv_stderr | tail -n 5)"
for name in line24.ics line9.ics nested.ics fifo.ics zero.ics; do
  e2e_kiv_stderr | grep -qF "$name" || e2e_fail "the report does not name $name: $(e2e_kiv_stderr | tail -n 8)"
done
leftover=$(find "$ics" -name '*.new-*' | wc -l)
[ "$leftover" = 0 ] || e2e_fail "the sync left $leftover files behind in $ics"
e2e_expect_running "beside the hostile files"
e2e_fault "sync folder with hostile files, alarm on time" yes 0
e2e_log "hostile sync folder scenario passed"
