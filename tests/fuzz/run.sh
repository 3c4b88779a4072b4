#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The kiv developers
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs each libFuzzer target for SECONDS (default 60) on a copy of its seed corpus in the
# build directory, then prints the fault suite's closing table with one line per target.
# Fails on any crash, hang, leak or sanitizer report; the reproducer is left in
# BUILD_DIR/fuzz/findings/<target>/.
# Usage: tests/fuzz/run.sh BUILD_DIR [SECONDS]
set -uo pipefail
if [ $# -lt 1 ]; then
  echo "usage: $0 BUILD_DIR [SECONDS]" >&2
  exit 2
fi
build=$(cd "$1" && pwd) || exit 2
seconds=${2:-60}
here=$(cd "$(dirname "$0")" && pwd)
work=$build/fuzz
faults=$build/faults
mkdir -p "$work" "$faults"
: >"$faults/fuzz.tsv"

# The bell target rewrites a file per input: keep those files in memory where possible.
scratch=$(mktemp -d "$( [ -w /dev/shm ] && echo /dev/shm || echo "$work")/kiv-fuzz.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

symbolizer=/usr/lib/llvm-14/bin/llvm-symbolizer
[ -x "$symbolizer" ] && export ASAN_SYMBOLIZER_PATH=$symbolizer
export UBSAN_OPTIONS=print_stacktrace=1

with_commas() { sed ':a;s/\B[0-9]\{3\}\>/,&/;ta' <<<"$1"; }

status=0
for entry in "fuzz_timefields:field rules" "fuzz_bellfile:bell.txt reader"; do
  target=${entry%%:*}
  title=${entry#*:}
  binary=$build/tests/fuzz/$target
  corpus=$work/corpus/$target
  findings=$work/findings/$target
  log=$work/$target.log
  rm -rf "$findings"
  mkdir -p "$corpus" "$findings"
  cp "$here/corpus/$target"/* "$corpus"/
  if [ ! -x "$binary" ]; then
    echo "fuzz: $title: $binary is not built" >&2
    printf '%s\tno\t0\n' "fuzz: $title, not built" >>"$faults/fuzz.tsv"
    status=1
    continue
  fi
  start=$(date +%s)
  TMPDIR=$scratch "$binary" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" >"$log" 2>&1
  rc=$?
  elapsed=$(($(date +%s) - start))
  inputs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  line="fuzz: $title, $(with_commas "${inputs:-0}") inputs in $elapsed s"
  echo "$line"
  if [ $rc -eq 0 ]; then
    printf '%s\tyes\t0\n' "$line" >>"$faults/fuzz.tsv"
  else
    printf '%s\tno\t0\n' "$line" >>"$faults/fuzz.tsv"
    status=1
    echo "fuzz: $target failed (status $rc); its log: $log" >&2
    grep -E 'broken:|ERROR:|SUMMARY:|Test unit written' "$log" | head -n 20 >&2
    for unit in "$findings"/*; do
      [ -e "$unit" ] && echo "fuzz: reproduce with: $binary $unit" >&2
    done
  fi
done

bash "$here/../faults/summary.sh" "$faults" || status=1
exit $status
