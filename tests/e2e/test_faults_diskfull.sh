#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The kiv developers
# SPDX-License-Identifier: GPL-3.0-or-later
# A full disk under kiv.mdb. The program folder lies on a small tmpfs; while 09:00 rings the
# disk is filled up, so the mark at the end of its minute cannot be written ("database or
# disk is full"). The program keeps running, says once that the disk holding kiv.mdb is
# full, and 09:02 rings; killed and started again on that disk it runs on. Once there is
# room again, the waiting marks are written. The last seconds of 09:00, when nothing happens
# but the poll, pass by setting the program's clock forward.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/wake.sh"
e2e_desktop x11 tray atspi sound

disk="$E2E_TMP/disk"
mkdir -p "$disk"
mount -t tmpfs -o size=96m tmpfs "$disk" || e2e_fail "cannot mount a tmpfs on $disk (root needed)"
e2e_on_cleanup "umount -l '$disk'"
prog="$disk/prog"
e2e_folder "$prog"
ring=20300514081500
ring_desc="Call the bank about the loan"
later=20300514081600
later_desc="Pick up the parcel"
e2e_add_task "$prog" "$ring" "$ring_desc" Hot Yes 2030-05-15 09:00
e2e_add_task "$prog" "$later" "$later_desc" Normal Yes 2030-05-15 09:02

clock_run_kiv "$prog" '2030-05-15 08:59:50'
e2e_wait_window 729 441 >/dev/null
alarm=$(e2e_wait_window 449 153 30)
e2e_log "09:00 rings; filling the disk"
# dd ends with "No space left on device", as meant.
dd if=/dev/zero of="$disk/fill" bs=64k status=none 2>/dev/null || true
for i in $(seq 1 400); do head -c 1024 /dev/zero >"$disk/small$i" 2>/dev/null || break; done
[ "$(df --output=avail -k "$disk" | tail -n1 | tr -d ' ')" -eq 0 ] ||
  e2e_fail "the tmpfs is not full: $(df -k "$disk" | tail -n1)"

# Past 09:01: the ringing is over, its mark refused; kiv runs on and says why, once.
clock_skip_to '2030-05-15 09:00:54' || true
clock_wait_until '2030-05-15 09:01:15'
e2e_expect_running "after the mark on a full disk"
e2e_snooze_is "$prog" "$ring" 0 || e2e_fail "a mark was written on a full disk (t_snooze = $(e2e_snooze_of "$prog" "$ring"))"
e2e_wait_window 449 229 20 >/dev/null
e2e_until 10 e2e_atspi items "Missed alarms list" ||
  e2e_fail "no list named \"Missed alarms list\"; the tree: $(e2e_atspi tree)"
items=$(e2e_atspi items "Missed alarms list")
e2e_log "missed: $(paste -sd'|' <<<"$items")"
grep -qF "the disk holding it is full" <<<"$items" || e2e_fail "the report does not say the disk is full: $items"
[ "$(grep -c 'cannot be written' <<<"$items")" -eq 1 ] || e2e_fail "the full disk is not told once: $items"
grep -qF "$ring_desc" <<<"$items" || e2e_fail "the report does not list the alarm that rang out: $items"
e2e_no_dialog || e2e_fail "a message box opened for the full disk"

# 09:02 rings on the full disk: the alarm window shows its task.
clock_wait_until '2030-05-15 09:02:10'
e2e_until 15 eval '[ "$(e2e_object_text text "Task description")" = "$later_desc" ]' ||
  e2e_fail "09:02 did not ring: the alarm window shows \"$(e2e_object_text text "Task description")\""
e2e_expect_running "after 09:02 rang on a full disk"

# Killed and started again on the full disk: the start's marks are refused too, and it runs.
# kiv itself, not the faketime that started it.
for pid in $(e2e_kiv_processes "$prog"); do kill -KILL "$pid"; done
e2e_until 10 eval '[ -z "$(e2e_kiv_processes "$prog")" ]' || e2e_fail "kiv did not end on SIGKILL"
e2e_wait_exit 10 || e2e_fail "kiv's faketime did not end after it"
e2e_run_kiv "$prog" '2030-05-15 09:05:00'
main=$(e2e_wait_window 729 441 30)
sleep 5
e2e_expect_running "after a start on the full disk"
e2e_no_dialog || e2e_fail "a message box opened at the start on a full disk"

# Room again: the waiting marks are written within the next tries.
rm -f "$disk/fill" "$disk"/small*
e2e_log "room again on the disk"
e2e_until 150 e2e_snooze_is "$prog" "$ring" 1 ||
  e2e_fail "the waiting mark was not written once there was room (t_snooze = $(e2e_snooze_of "$prog" "$ring"))"
e2e_expect_running "at the end"
e2e_log "standard error of kiv: $(e2e_kiv_stderr | paste -sd'|')"
# The start's report (the note on the full disk, the unread lines) lies over the task list:
# "OK" first, then the exit from the list's option menu.
if missed=$(e2e_windows | awk '$4 == 449 && $5 == 229 {print $1; exit}') && [ -n "$missed" ]; then
  e2e_press "$missed" OK
  e2e_wait_window_gone 449 229
fi
e2e_exit_via_option "$main"
e2e_log "full disk scenario passed"
