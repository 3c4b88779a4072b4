#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The kiv developers
# SPDX-License-Identifier: GPL-3.0-or-later
# A damaged or foreign kiv.mdb on the real program: a folder of a few hundred tasks over many
# pages, then, each in a folder of its own, its header overwritten, random bytes in its middle,
# cut short, emptied, or replaced by another database format. Every start must end with a
# message box naming the file (answered with Return), a non-zero status and the message on
# stderr, leaving the file byte for byte as it was and no journal beside it.
. "$(dirname "$0")/lib.sh"
e2e_desktop x11 tray atspi

# --- the fixture: 300 tasks, some with alarms, over many pages --------------------------------
fixture="$E2E_TMP/fixture"
e2e_folder "$fixture"
e2e_sql "$fixture" "with recursive n(i) as (select 1 union all select i + 1 from n where i < 300)
  insert into kiv_master (t_id, t_desc, t_grade, t_alarm, t_date, t_time, t_snooze)
  select printf('203005%02d%02d%04d', 1 + i % 28, i % 24, i),
    printf('Task %d: call the supplier about order %05d, then file the answer under week %d', i, i * 37, i % 52)
      || substr(' and check the invoice twice before paying it', 1, 10 + i % 35),
    case i % 3 when 0 then 'Normal' when 1 then 'Important' else 'Hot' end,
    case when i % 4 = 0 then 'Yes' else 'No' end,
    case when i % 4 = 0 then printf('2030-06-%02d', 1 + i % 28) end,
    case when i % 4 = 0 then printf('%02d:%02d', i % 24, i % 60) end, '0' from n" ||
  e2e_fail "could not fill the fixture database"
page=$(e2e_sql "$fixture" 'pragma page_size')
size=$(stat -c %s "$fixture/kiv.mdb")
pages=$((size / page))
[ "$pages" -ge 12 ] || e2e_fail "the fixture spans only $pages pages of $page bytes"
e2e_log "fixture: 300 tasks, $pages pages of $page bytes ($size bytes)"

# The intact fixture starts and lists every task, so what follows fails for the damage alone.
e2e_run_kiv "$fixture"
main=$(e2e_wait_window 729 441)
rows_listed() { [ "$(e2e_list_rows | grep -c .)" -eq "$1" ]; }
e2e_until 20 rows_listed 300 || e2e_fail "the intact fixture lists $(e2e_list_rows | grep -c .) tasks, not 300"
e2e_exit_via_option "$main"
[ ! -s "$E2E_TMP/kiv.err" ] || e2e_fail "the intact fixture wrote to stderr: $(e2e_kiv_stderr)"

# --- ways to damage a file ------------------------------------------------------------------
# COUNT bytes of a fixed pseudo-random sequence (SEED) written over FILE at OFFSET.
random_bytes()
{
  "$E2E_PY" - "$@" <<'EOF'
import random, sys
path, offset, count, seed = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
with open(path, "r+b") as f:
    f.seek(offset)
    f.write(random.Random(seed).randbytes(count))
EOF
}

# Writes the bytes of a printf format over FILE at OFFSET.
put_bytes() { printf "$3" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none; }

# Cuts FILE to SIZE bytes.
cut_to() { truncate -s "$2" "$1"; }

# Replaces FILE by a header (printf format) padded with zero bytes to SIZE.
foreign_file()
{
  local file=$1 header=$2 total=$3
  printf "$header" >"$file"
  truncate -s "$total" "$file"
}

# The task ids SQLite can still read from a file (none when it reads nothing).
readable_ids() { sqlite3 -batch "$1" 'select t_id from kiv_master' 2>/dev/null | sort || true; }

# --- the cases ------------------------------------------------------------------------------
FAILED=()
case_failed()
{
  e2e_fault "$1" no "$3"
  FAILED+=("$1: $2")
  printf '\nCASE FAILED (%s): %s\n' "$1" "$2" >&2
  e2e_stop_pid "$E2E_KIV_PID"
}

dialog_or_end() { ! e2e_no_dialog || e2e_not_alive "$E2E_KIV_PID"; }

# damaged NAME FAULT DAMAGE ARGS...: a folder with the fixture's kiv.mdb, DAMAGE run on the
# file (DAMAGE FILE ARGS...), then one start of the program.
damaged()
{
  local name=$1 fault=$2 damage=$3 dir="$E2E_TMP/$1"
  shift 3
  e2e_folder "$dir"
  cp "$fixture/kiv.mdb" "$dir/kiv.mdb"
  "$damage" "$dir/kiv.mdb" "$@"
  local file="$dir/kiv.mdb" before_md5 before_ids check
  before_md5=$(md5sum <"$file")
  [ "$before_md5" != "$(md5sum <"$fixture/kiv.mdb")" ] || e2e_fail "$name: the damage changed nothing"
  # SQLite itself must see the damage (an empty file is a valid, empty database to it).
  check=$(sqlite3 -batch "$file" 'pragma quick_check' 2>&1 || true)
  if [ -s "$file" ] && [ "$check" = ok ]; then
    e2e_fail "$name: SQLite finds nothing wrong with the damaged file"
  fi
  before_ids=$(readable_ids "$file")
  e2e_log "$name: SQLite says: $(head -n2 <<<"$check" | paste -sd' ')"

  e2e_run_kiv "$dir"
  e2e_until 30 dialog_or_end || true
  local lost
  lost_now() { comm -23 <(printf '%s\n' "$before_ids" | grep .) <(readable_ids "$file" | grep .) | wc -l; }
  if e2e_no_dialog; then
    if e2e_alive "$E2E_KIV_PID"; then
      local state="no message box within 30 s"
      e2e_no_window 729 441 || state="it started normally: the task list window shows"
      case_failed "$fault" "$state" "$(lost_now)"
    else
      wait "$E2E_KIV_PID" && st=0 || st=$?
      case_failed "$fault" "it ended with status $st and no message box; stderr: $(e2e_kiv_stderr)" "$(lost_now)"
    fi
    return 0
  fi
  local shown=""
  local named="kiv.mdb in $dir"
  names_file() { shown=$(e2e_atspi_texts dialog) && grep -qF "$named" <<<"$shown"; }
  if ! e2e_until 10 names_file; then
    shown=$(e2e_atspi_texts dialog) || true
    case_failed "$fault" "the message box does not name $named; it shows: $shown" "$(lost_now)"
    return 0
  fi
  local message
  message=$(grep -F "$named" <<<"$shown" | head -n1)
  e2e_log "$name: message \"$message\""
  e2e_answer_dialog Return
  if ! e2e_wait_exit 10; then
    case_failed "$fault" "still running after the message was answered" "$(lost_now)"
    return 0
  fi
  local problems=()
  [ "$E2E_KIV_STATUS" -ne 0 ] || problems+=("it ended with status 0")
  # The accessible text shows line ends as \n; stderr has them as they are.
  "$E2E_PY" -c 'import sys
shown = sys.argv[1].replace("\\\\", "\0").replace("\\n", "\n").replace("\\r", "\r").replace("\0", "\\")
sys.exit(shown not in open(sys.argv[2], encoding="utf-8", errors="replace").read())' "$message" "$E2E_TMP/kiv.err" ||
    problems+=("stderr does not carry the message: $(e2e_kiv_stderr)")
  [ "$(md5sum <"$file")" = "$before_md5" ] || problems+=("kiv.mdb was changed")
  local left
  left=$(e2e_journals "$dir")
  [ -z "$left" ] || problems+=("left beside the database: $left")
  lost=$(lost_now)
  [ "$lost" -eq 0 ] || problems+=("$lost readable tasks are gone")
  if [ ${#problems[@]} -gt 0 ]; then
    case_failed "$fault" "$(printf '%s; ' "${problems[@]}")" "$lost"
    return 0
  fi
  e2e_fault "$fault" yes 0
  e2e_log "$name: refused with status $E2E_KIV_STATUS, file unchanged"
}

mid=$((pages / 2 * page))
odd=$((size / 2 + 1234))
[ $((odd % page)) -ne 0 ] || e2e_fail "the odd size $odd is a whole number of pages"
damaged header-16 "kiv.mdb: first 16 bytes of the header overwritten" random_bytes 0 16 11
damaged page-size-bad "kiv.mdb: page size field (offset 16) set to 0x1234" put_bytes 16 '\x12\x34'
damaged page-size-512 "kiv.mdb: page size field (offset 16) set to 512" put_bytes 16 '\x02\x00'
damaged middle-pages "kiv.mdb: 8 KB of random bytes over two middle pages" random_bytes "$mid" 8192 12
damaged middle-odd "kiv.mdb: 3000 random bytes in the middle, not page-aligned" \
  random_bytes $((mid + 1000)) 3000 13
damaged truncated-half "kiv.mdb: cut to half its size ($((size / 2)) bytes)" cut_to $((size / 2))
damaged truncated-odd "kiv.mdb: cut to $odd bytes, not a whole number of pages" cut_to "$odd"
damaged empty "kiv.mdb: an empty file" cut_to 0
damaged jet "kiv.mdb: a Jet/Access database header" foreign_file \
  '\x00\x01\x00\x00Standard Jet DB\x00' 4096
# A Berkeley DB btree meta page: log sequence number, page number, magic 0x053162, version 9,
# page size 4096 (little-endian).
damaged berkeley "kiv.mdb: a Berkeley DB file" foreign_file \
  '\x00\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00\x62\x31\x05\x00\x09\x00\x00\x00\x00\x10\x00\x00' 4096
# gdbm: magic 0x13579ace, block size 4096.
damaged gdbm "kiv.mdb: a gdbm file" foreign_file '\xce\x9a\x57\x13\x00\x10\x00\x00' 4096

[ ${#FAILED[@]} -eq 0 ] || e2e_fail "$(printf '\n  %s' "${FAILED[@]}")"
e2e_log "damaged database checks passed"
