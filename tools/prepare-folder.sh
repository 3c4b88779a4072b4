#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The kiv developers
# SPDX-License-Identifier: GPL-3.0-or-later
# Prepares the program folder for the built kiv.
#   tools/prepare-folder.sh BUILD_DIR
#       the folder an installed kiv uses, $XDG_DATA_HOME/kiv (~/.local/share/kiv), outside the
#       build tree: made with a new kiv.mdb, bell.txt and the bells when it is not there, kept
#       as it is when it is. Tasks an older make run left in BUILD_DIR/program are moved there
#       first (BUILD_DIR/program is then no program folder: kiv started from it uses that one).
#   tools/prepare-folder.sh BUILD_DIR FOLDER
#       a portable folder: the built kiv, its sound player, kivdb and modules/ copied into FOLDER, a new
#       kiv.mdb and bell.txt unless there are ones already, and the four bell sounds.
set -euo pipefail
build=${1:?usage: prepare-folder.sh BUILD_DIR [FOLDER]}
kivdb=$build/tools/kivdb
if [ $# -ge 2 ]; then
  folder=$2
  mkdir -p "$folder"
  if [ "$(cd "$folder" && pwd)" != "$(cd "$build/program" && pwd)" ]; then
    # kivdb beside kiv: the running program syncs through it.
    cp "$build/program/kiv" "$build/program/kivplay" "$build/program/kivdb" "$folder/"
    # The expander of repeating alarms, loaded from modules/ beside kiv.
    mkdir -p "$folder/modules"
    cp "$build/program/modules/libkivrecur.so" "$folder/modules/"
  fi
  # The same code the program runs for a user's own folder.
  "$kivdb" prepare "$folder"
  exit 0
fi

data=${XDG_DATA_HOME:-$HOME/.local/share}
user=$data/kiv
old=$build/program
if [ -e "$old/kiv.mdb" ] || [ -e "$old/bell.txt" ]; then
  if [ -e "$user" ]; then
    echo "prepare-folder.sh: $old holds the tasks of an earlier make run, and $user is there" \
      "too. kiv started from $old would use $old. Keep what you need from $old/kiv.mdb" \
      "(kivdb export FILE.ics $old, then kivdb import FILE.ics), then delete $old/kiv.mdb" \
      "and $old/bell.txt." >&2
    exit 1
  fi
  mkdir -p "$data"
  mkdir -m 700 "$user"
  for f in kiv.mdb bell.txt kiv.state kiv.calendar kiv.sync sync.txt; do
    if [ -e "$old/$f" ]; then mv "$old/$f" "$user/"; fi
  done
  echo "Moved the tasks of an earlier make run from $old to $user"
  "$kivdb" prepare "$user"
else
  "$kivdb" init
fi
echo "kiv keeps its tasks in $user/kiv.mdb (back it up as the README says)"
