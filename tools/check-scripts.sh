#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The kiv developers
# SPDX-License-Identifier: GPL-3.0-or-later
# Fails when a shell script of the tree has a shellcheck warning (shell), or a Python script of
# the tests has a pyflakes complaint (python).
# Usage: tools/check-scripts.sh SOURCE_DIR shell|python
set -euo pipefail
cd "$1"
kind=$2
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  list() { git ls-files -- "$@"; }
else
  list() {
    local p
    for p in "$@"; do find . -path ./build\* -prune -o -path "./$p" -print; done | sed 's|^\./||' | sort -u
  }
fi
case $kind in
shell)
  mapfile -t files < <(list '*.sh' .ci/run)
  [ ${#files[@]} -gt 0 ] || { echo "no shell scripts found" >&2; exit 1; }
  # Sourced files are followed (.shellcheckrc); style hints are left to the author.
  shellcheck --external-sources --severity=warning "${files[@]}"
  ;;
python)
  mapfile -t files < <(list '*.py')
  [ ${#files[@]} -gt 0 ] || { echo "no Python scripts found" >&2; exit 1; }
  pyflakes3 "${files[@]}"
  ;;
*)
  echo "usage: $0 SOURCE_DIR shell|python" >&2
  exit 2
  ;;
esac
echo "${#files[@]} $kind scripts checked"
