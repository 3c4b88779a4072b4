#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The kiv developers
# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package, as `make package` builds it from this build tree: its files and
# dependencies, lintian's checks without a single remark, installed with dpkg, its desktop
# file and metainfo valid; then started by a plain user who has no program folder yet: the
# folder is made in ~/.local/share/kiv, the task list shows, the next start uses the same
# folder, "&Exit" leaves nothing running, and the advice given for a lost kiv.mdb works with
# what the package installed. The portable folder of `cmake --install` carries kivdb too.
. "$(dirname "$0")/lib.sh"
e2e_init
[ "$(id -u)" -eq 0 ] || e2e_fail "installing the package with dpkg needs root"
# The installed package is the machine's: one run of this script at a time, from any tree (a
# ctest lock holds only within one run of ctest).
exec 9>/run/lock/kiv-e2e-package.lock
flock -w 400 9 || e2e_fail "another run of test_package held /run/lock/kiv-e2e-package.lock for 400 s"
# shellcheck disable=SC2046 # each list is words
e2e_need cpack dpkg-deb dpkg-shlibdeps desktop-file-validate appstreamcli lintian man setpriv useradd \
  $(e2e_tools_of x11) $(e2e_tools_of tray) $(e2e_tools_of user)

# --- the package ---------------------------------------------------------------------------
mkdir -p "$E2E_TMP/pkg"
(cd "$E2E_TMP/pkg" && cpack --config "$KIV_BUILD_DIR/CPackConfig.cmake" -B "$E2E_TMP/pkg") >"$E2E_TMP/log/cpack.log" 2>&1 ||
  e2e_fail "cpack failed: $(tail -n 5 "$E2E_TMP/log/cpack.log")"
deb=$(find "$E2E_TMP/pkg/packages" -maxdepth 1 -name 'kiv_*.deb' | head -n1)
[ -n "$deb" ] || e2e_fail "cpack made no kiv_*.deb in $E2E_TMP/pkg/packages"
files=$(dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|')
for want in /usr/bin/kiv /usr/bin/kivdb /usr/lib/kiv/kivplay /usr/lib/kiv/modules/libkivrecur.so \
  /usr/share/applications/kiv.desktop \
  /usr/share/metainfo/org.zarvik.kiv.metainfo.xml /usr/share/icons/hicolor/48x48/apps/kiv.png \
  /usr/share/icons/hicolor/256x256/apps/kiv.png /usr/share/man/man1/kiv.1.gz \
  /usr/share/man/man1/kivdb.1.gz /usr/share/doc/kiv/copyright /usr/share/doc/kiv/changelog.gz; do
  grep -qxF "$want" <<<"$files" || e2e_fail "the package lacks $want; it holds: $files"
done
# A system-wide program keeps no database: each user gets one of their own.
! grep -qE 'kiv\.mdb|bell\.txt|\.wav$' <<<"$files" || e2e_fail "the package holds program-folder files: $files"
depends=$(dpkg-deb -f "$deb" Depends)
for want in libqt6sql6-sqlite fonts-liberation fonts-comic-neue libqt6widgets6 libqt6multimedia6 libqt6dbus6; do
  grep -qE "(^|, )$want( |,|$)" <<<"$depends" || e2e_fail "the package does not depend on $want: $depends"
done

# --- as a distribution checks it -----------------------------------------------------------
# Every level of remark fails, the informational ones too: the hardening (bind-now, the
# checked buffer calls) is reported only at that level. No override is shipped.
! grep -q '/usr/share/lintian/overrides' <<<"$files" || e2e_fail "the package overrides lintian: $files"
lintian --pedantic --display-info --fail-on error,warning,info,pedantic "$deb" >"$E2E_TMP/log/lintian.log" 2>&1 ||
  e2e_fail "lintian: $(grep -vF 'running with root privileges' "$E2E_TMP/log/lintian.log")"
! grep -qE '^[EWIPXO]: ' "$E2E_TMP/log/lintian.log" || e2e_fail "lintian: $(cat "$E2E_TMP/log/lintian.log")"

# --- installed with dpkg -------------------------------------------------------------------
if ! dpkg-query -W -f='${Status}' kiv 2>/dev/null | grep -q 'install ok installed'; then
  e2e_on_cleanup "dpkg --purge kiv >/dev/null 2>&1"
fi
dpkg -i "$deb" >"$E2E_TMP/log/dpkg.log" 2>&1 || e2e_fail "dpkg -i failed: $(tail -n 5 "$E2E_TMP/log/dpkg.log")"
dpkg-query -W -f='${Status}' kiv | grep -q 'install ok installed' || e2e_fail "kiv is not installed after dpkg -i"
[ -x /usr/bin/kiv ] || e2e_fail "no /usr/bin/kiv after installing"
desktop-file-validate /usr/share/applications/kiv.desktop >"$E2E_TMP/log/validate.log" 2>&1 ||
  e2e_fail "desktop-file-validate: $(cat "$E2E_TMP/log/validate.log")"
appstreamcli validate --pedantic --no-net /usr/share/metainfo/org.zarvik.kiv.metainfo.xml >"$E2E_TMP/log/validate.log" 2>&1 &&
  ! grep -qE '^[EWIP]: ' "$E2E_TMP/log/validate.log" ||
  e2e_fail "appstreamcli validate --pedantic: $(cat "$E2E_TMP/log/validate.log")"
grep -qx '  <project_license>GPL-3.0-or-later</project_license>' /usr/share/metainfo/org.zarvik.kiv.metainfo.xml ||
  e2e_fail "the metainfo does not name the GPL, version 3 or later"
grep -qx 'License: GPL-3+' /usr/share/doc/kiv/copyright || e2e_fail "the copyright file does not name the GPL-3+"
for page in kiv kivdb; do
  man -w "$page" >/dev/null 2>&1 || e2e_fail "man finds no page for $page"
done
grep -qx 'Exec=kiv' /usr/share/applications/kiv.desktop || e2e_fail "the menu entry does not start kiv from PATH"

# --- a user's first start ------------------------------------------------------------------
e2e_desktop x11 tray
e2e_desktop user
folder="$E2E_USER_HOME/.local/share/kiv"
[ ! -e "$folder" ] || e2e_fail "the user already has $folder"

e2e_user_cmd
e2e_run_program "${E2E_USER_CMD[@]}" /usr/bin/kiv
main=$(e2e_wait_window 729 441)
e2e_wait_tray_icons 1
for f in kiv.mdb bell.txt "Bell 1.wav" "Bell 2.wav" "Bell 3.wav" "Bell 4.wav"; do
  [ -s "$folder/$f" ] || e2e_fail "the first start did not make $folder/$f: $(ls -la "$folder" 2>&1)"
  [ "$(stat -c %U "$folder/$f")" = "$E2E_USER" ] || e2e_fail "$folder/$f is not the user's own"
done
[ "$(e2e_sql "$folder" "select group_concat(t_grade, ',') from kiv_grade")" = "Normal,Important,Hot" ] ||
  e2e_fail "the new database lacks the three grades"
[ "$(tr -d '\r\n' <"$folder/bell.txt")" = "Bell 1" ] || e2e_fail "the new bell.txt does not name Bell 1"
texts=$(e2e_user_atspi texts)
for want in "Job ID" "Task Detail" "Grade" "Bell" "Create Task" "O p t i o n"; do
  grep -qxF "$want" <<<"$texts" || e2e_fail "the task list window shows no \"$want\"; it shows: $texts"
done
e2e_screenshot "$main" package-first-start
e2e_exit_via_option "$main"
e2e_wait_tray_icons 0
e2e_until 5 e2e_no_user_kiv || e2e_fail "a kiv of the user still runs after \"&Exit\": $(pgrep -a -u "$E2E_USER" -x kiv)"
[ ! -s "$E2E_TMP/kiv.err" ] || e2e_fail "the first start wrote to stderr: $(e2e_kiv_stderr)"

# --- the next start uses that folder as it is -------------------------------------------------
e2e_sql "$folder" "insert into kiv_master (t_id, t_desc, t_grade, t_alarm, t_date, t_time, t_snooze)
  values ('20300514081500', 'Water the plants', 'Hot', 'No', NULL, NULL, '0')"
e2e_run_program "${E2E_USER_CMD[@]}" /usr/bin/kiv
main=$(e2e_wait_window 729 441)
rows=$(e2e_user_atspi rows)
grep -qF "Water the plants" <<<"$rows" || e2e_fail "the second start does not list the task of the user's folder: $rows"
[ "$(e2e_sql "$folder" "select count(*) from kiv_master")" = 1 ] || e2e_fail "the second start changed the task table"
e2e_exit_via_option "$main"
e2e_until 5 e2e_no_user_kiv || e2e_fail "a kiv of the user still runs after the second \"&Exit\""

# --- a lost kiv.mdb: the advice kiv gives can be followed -----------------------------------
rm "$folder/kiv.mdb"
e2e_run_program "${E2E_USER_CMD[@]}" /usr/bin/kiv
e2e_wait_dialog >/dev/null
shown=$(e2e_user_atspi texts dialog)
advice="kivdb init $folder/kiv.mdb"
grep -qF "\"$advice\"" <<<"$shown" || e2e_fail "the message for the lost kiv.mdb does not advise $advice: $shown"
e2e_answer_dialog Return
e2e_wait_exit 10 || e2e_fail "kiv still runs after the message for the lost kiv.mdb"
[ ! -e "$folder/kiv.mdb" ] || e2e_fail "kiv made a new kiv.mdb behind the user's back"
e2e_as_user kivdb init "$folder/kiv.mdb" >"$E2E_TMP/log/kivdb.log" 2>&1 ||
  e2e_fail "the user's $advice failed: $(cat "$E2E_TMP/log/kivdb.log")"
[ "$(stat -c %U "$folder/kiv.mdb")" = "$E2E_USER" ] || e2e_fail "the new kiv.mdb is not the user's own"
e2e_run_program "${E2E_USER_CMD[@]}" /usr/bin/kiv
main=$(e2e_wait_window 729 441)
e2e_exit_via_option "$main"
e2e_until 5 e2e_no_user_kiv || e2e_fail "a kiv of the user still runs after \"&Exit\" on the new kiv.mdb"
[ "$(e2e_sql "$folder" "select group_concat(t_grade, ',') from kiv_grade")" = "Normal,Important,Hot" ] ||
  e2e_fail "the kiv.mdb made by kivdb init lacks the three grades"

# --- the portable folder carries the same advice's tool ------------------------------------
prefix="$E2E_TMP/portable"
cmake --install "$KIV_BUILD_DIR" --prefix "$prefix" >"$E2E_TMP/log/install.log" 2>&1 ||
  e2e_fail "cmake --install failed: $(tail -n 5 "$E2E_TMP/log/install.log")"
for f in bin/kiv bin/kivdb lib/kiv/kiv lib/kiv/kivdb lib/kiv/kivplay lib/kiv/modules/libkivrecur.so lib/kiv/kiv.mdb \
  share/man/man1/kiv.1.gz \
  share/man/man1/kivdb.1.gz; do
  [ -e "$prefix/$f" ] || e2e_fail "cmake --install made no $prefix/$f"
done
rm "$prefix/lib/kiv/kiv.mdb"
PATH="$prefix/bin:$PATH" kivdb init "$prefix/lib/kiv/kiv.mdb" >"$E2E_TMP/log/kivdb.log" 2>&1 ||
  e2e_fail "kivdb init in the portable folder failed: $(cat "$E2E_TMP/log/kivdb.log")"
[ "$(e2e_sql "$prefix/lib/kiv" "select count(*) from kiv_grade")" = 3 ] ||
  e2e_fail "kivdb init of the portable folder made no database with the three grades"
e2e_log "package $(basename "$deb") installed, started as $E2E_USER, folder $folder made and kept"
