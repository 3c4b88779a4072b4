# SPDX-FileCopyrightText: 2026 The kiv developers
# SPDX-License-Identifier: GPL-3.0-or-later
# Other local users and other programs. Sourced by lib.sh; uses its harness (e2e_spawn,
# e2e_until, e2e_fail ...).
# shellcheck shell=bash
# Its variables and arguments are its callers': they are not unused.
# shellcheck disable=SC2034,SC2120

# ---- other users, other programs ----------------------------------------------------------

# The name of this script's own local user: "k", a short hash of the build folder (two trees
# running the same script side by side do not share it) and the script's name, at most 32
# characters (useradd's limit). Each script has its own, so the scripts need not wait for each
# other, and a user left by a killed run is the same script's next time.
e2e_user_name()
{
  local tree short
  tree=$(printf '%s' "$KIV_BUILD_DIR" | md5sum | cut -c1-4)
  short=${E2E_NAME#test_}
  short=${short//_/-}
  printf 'k%s-%s\n' "$tree" "${short:0:26}"
}

# A plain (not root) user for the test, made when there is none: sets E2E_USER, E2E_USER_UID,
# E2E_USER_HOME and E2E_USER_RUN (its own home and runtime folder, empty, under the test's
# folder). The user is this script's own (e2e_user_name). A user made here is removed again at
# the end.
e2e_make_user()
{
  [ "$(id -u)" -eq 0 ] || e2e_fail "e2e_make_user needs root (to make the user and act as it)"
  [ $# -eq 0 ] || e2e_fail "e2e_make_user takes no name: each script has its own user (e2e_user_name)"
  E2E_USER=$(e2e_user_name)
  if ! id -u "$E2E_USER" >/dev/null 2>&1; then
    useradd --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$E2E_USER" ||
      e2e_fail "could not make the user $E2E_USER"
    e2e_on_cleanup "userdel -f $E2E_USER >/dev/null 2>&1"
  fi
  E2E_USER_UID=$(id -u "$E2E_USER")
  # The user passes through the test's folder to its own, and reads nothing else of it.
  chmod 711 "$E2E_TMP"
  E2E_USER_HOME="$E2E_TMP/user/home"
  E2E_USER_RUN="$E2E_TMP/user/run"
  mkdir -p "$E2E_USER_HOME" "$E2E_USER_RUN"
  chmod 711 "$E2E_TMP/user"
  chmod 700 "$E2E_USER_HOME" "$E2E_USER_RUN"
  chown "$E2E_USER:" "$E2E_USER_HOME" "$E2E_USER_RUN"
  # Its single-instance sockets are left in /tmp by "&Exit".
  e2e_on_cleanup "find /tmp -maxdepth 1 -name 'kiv-$E2E_USER_UID-*' -user $E2E_USER -delete"
}

# The command line that runs a command as E2E_USER in its own environment, in E2E_USER_CMD:
# its home (XDG_DATA_HOME unset, so the default ~/.local/share counts), runtime folder and,
# once e2e_user_dbus ran, its bus. e2e_as_user runs one.
e2e_user_cmd()
{
  E2E_USER_CMD=(setpriv --reuid="$E2E_USER" --regid="$E2E_USER" --init-groups --reset-env
    env HOME="$E2E_USER_HOME" USER="$E2E_USER" XDG_RUNTIME_DIR="$E2E_USER_RUN"
    KIV_E2E_TAG="$KIV_E2E_TAG" LC_ALL=C.UTF-8 LANG=C.UTF-8 PATH=/usr/bin:/bin)
  [ -n "${DISPLAY:-}" ] && E2E_USER_CMD+=(DISPLAY="$DISPLAY")
  [ -n "${WAYLAND_DISPLAY:-}" ] && E2E_USER_CMD+=(WAYLAND_DISPLAY="$WAYLAND_DISPLAY")
  [ -n "${E2E_USER_BUS:-}" ] &&
    E2E_USER_CMD+=(DBUS_SESSION_BUS_ADDRESS="$E2E_USER_BUS" QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1)
  return 0
}

e2e_as_user() { e2e_user_cmd; "${E2E_USER_CMD[@]}" "$@"; }

# The user's own D-Bus session and accessibility bus (a session bus admits only its user).
e2e_user_dbus()
{
  local sock="$E2E_USER_RUN/bus"
  E2E_USER_BUS="unix:path=$sock"
  e2e_user_cmd
  e2e_spawn user-dbus "${E2E_USER_CMD[@]}" dbus-daemon --session --nofork --nopidfile \
    --address="$E2E_USER_BUS"
  e2e_until 10 e2e_as_user dbus-send --session --dest=org.freedesktop.DBus --type=method_call \
    --print-reply /org/freedesktop/DBus org.freedesktop.DBus.GetId ||
    e2e_fail "the user's D-Bus session did not start"
  e2e_user_cmd
  e2e_spawn user-atspi "${E2E_USER_CMD[@]}" /usr/libexec/at-spi-bus-launcher --launch-immediately
  e2e_until 20 e2e_as_user timeout 10 "$E2E_PY" "$E2E_LIB_DIR/atspi.py" ping ||
    e2e_fail "the user's AT-SPI registry does not answer"
}

# The accessible tree as the user sees it (see atspi.py).
e2e_user_atspi() { e2e_as_user timeout 20 "$E2E_PY" "$E2E_LIB_DIR/atspi.py" "$@"; }

# Starts a command as the program under test (any binary, any user, through e2e_as_user for
# instance), from another working directory; its pid in E2E_KIV_PID as e2e_run_kiv does.
e2e_run_program()
{
  mkdir -p "$E2E_TMP/cwd"
  chmod 755 "$E2E_TMP/cwd"
  : >"$E2E_TMP/log/kiv.log"
  : >"$E2E_TMP/kiv.err"
  (cd "$E2E_TMP/cwd" && exec setsid "$@") </dev/null >>"$E2E_TMP/log/kiv.log" 2>"$E2E_TMP/kiv.err" &
  E2E_KIV_PID=$!
  E2E_KIV_STATUS=""
  E2E_STARTED+=("$E2E_KIV_PID:kiv")
  e2e_log "started $* (pid $E2E_KIV_PID)"
}

e2e_no_user_kiv() { ! pgrep -u "$E2E_USER" -x kiv >/dev/null; }
