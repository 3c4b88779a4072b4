#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The kiv developers
# SPDX-License-Identifier: GPL-3.0-or-later
# One part of a QtTest program, so that ctest runs its slow parts side by side:
#   qtest-part.sh EXE part FUNCTION PREFIX
#       the rows of FUNCTION whose data tag begins with PREFIX ("" for all of them); fails
#       when there is none
#   qtest-part.sh EXE rest FUNCTION:PREFIX...
#       every other function of EXE, after checking that each row of the FUNCTIONs named is in
#       one of those parts (a row added later is never left out of every part)
# The rows and functions are read from EXE itself (-datatags, -functions).
set -euo pipefail

exe=$1 mode=$2
shift 2

# "FUNCTION TAG" lines of EXE's data rows (-datatags prints "CLASS FUNCTION TAG").
rows()
{
  "$exe" -datatags 2>/dev/null | sed -n 's/^[^ ]* \([^ ]*\) \(.*\)$/\1 \2/p'
}

case $mode in
part)
  [ $# -eq 2 ] || { echo "usage: $0 EXE part FUNCTION PREFIX" >&2; exit 2; }
  function=$1 prefix=$2
  selected=()
  while read -r f tag; do
    [ "$f" = "$function" ] && [[ $tag == "$prefix"* ]] && selected+=("$function:$tag")
  done < <(rows)
  [ ${#selected[@]} -gt 0 ] || { echo "$exe has no row of $function beginning \"$prefix\"" >&2; exit 1; }
  exec "$exe" "${selected[@]}"
  ;;
rest)
  declare -A split=()
  for part in "$@"; do split[${part%%:*}]=1; done
  left=()
  while read -r f tag; do
    [ -n "${split[$f]:-}" ] || continue
    covered=""
    for part in "$@"; do
      [ "${part%%:*}" = "$f" ] && [[ $tag == "${part#*:}"* ]] && covered=yes
    done
    [ -n "$covered" ] || left+=("$f:$tag")
  done < <(rows)
  if [ ${#left[@]} -gt 0 ]; then
    printf 'rows in no ctest part (add a part for them in tests/CMakeLists.txt): %s\n' "${left[*]}" >&2
    exit 1
  fi
  functions=()
  while read -r f; do
    f=${f%()}
    [ -n "$f" ] && [ -z "${split[$f]:-}" ] && functions+=("$f")
  done < <("$exe" -functions 2>/dev/null)
  [ ${#functions[@]} -gt 0 ] || { echo "$exe lists no other test function" >&2; exit 1; }
  exec "$exe" "${functions[@]}"
  ;;
*)
  echo "usage: $0 EXE part FUNCTION PREFIX | $0 EXE rest FUNCTION:PREFIX..." >&2
  exit 2
  ;;
esac
