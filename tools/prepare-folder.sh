#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The kiv developers
# SPDX-License-Identifier: GPL-3.0-or-later
# Prepares a program folder beside the built kiv (and its sound player): a new kiv.mdb and bell.txt when there is
# none yet (an existing database is never replaced) and the four bell sounds.
# Usage: tools/prepare-folder.sh BUILD_DIR [FOLDER]
set -euo pipefail
build=${1:?usage: prepare-folder.sh BUILD_DIR [FOLDER]}
folder=${2:-$build/program}
mkdir -p "$folder"
if [ "$(cd "$folder" && pwd)" != "$(cd "$build/program" && pwd)" ]; then
  # kivdb beside kiv: the running program syncs through it.
  cp "$build/program/kiv" "$build/program/kivplay" "$build/program/kivdb" "$folder/"
fi
# The same code the program runs for a user's own folder.
"$build/tools/kivdb" prepare "$folder"
