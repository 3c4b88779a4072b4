#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The kiv developers
# SPDX-License-Identifier: GPL-3.0-or-later
# The fault suite's closing table, from the lines its tests wrote (fault, survived, rows lost).
# Fails when a fault was not survived or lost a row, and when no test wrote a line: a table
# of nothing proves nothing.
set -euo pipefail
dir=$1
shopt -s nullglob
logs=("$dir"/*.tsv)
if [ ${#logs[@]} -eq 0 ]; then
  echo "fault suite: no fault test wrote a line into $dir" >&2
  exit 1
fi
awk -F'\t' '
  { n++; if ($2 == "yes") ok++; else bad = bad "\n  not survived: " $1; lost += $3;
    if ($3 > 0) bad = bad "\n  rows lost (" $3 "): " $1; rows[n] = $0 }
  END {
    printf "\n%-72s %-9s %s\n", "Fault tried", "Survived", "Rows lost"
    for (i = 1; i <= n; i++) { split(rows[i], f, "\t"); printf "%-72s %-9s %s\n", f[1], f[2], f[3] }
    printf "\nFaults tried: %d, survived: %d, rows lost: %d\n", n, ok, lost
    if (bad != "") { printf "FAILED:%s\n", bad; exit 1 }
  }' "${logs[@]}"
