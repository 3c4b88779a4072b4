#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The kiv developers
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages the build (and, with "test", the test suites) need.
# Does nothing when they are all present already.
set -euo pipefail

build_pkgs=(cmake g++ make clang-format pkg-config
  qt6-base-dev libxcb1-dev libical-dev libqt6sql6-sqlite qt6-multimedia-dev libgl-dev sqlite3
  fonts-liberation fonts-comic-neue)
test_pkgs=(xvfb xauth xdotool x11-utils openbox trayer dbus dbus-x11
  pulseaudio pulseaudio-utils pipewire pipewire-pulse wireplumber sox faketime imagemagick
  at-spi2-core python3-pyatspi qt6-qpa-plugins libqt6svg6 fonts-dejavu-core
  python3 tzdata e2fsprogs util-linux radicale vdirsyncer xandikos curl apache2-utils
  python3-passlib python3-bcrypt
  dpkg-dev desktop-file-utils appstream fonts-liberation fonts-comic-neue
  sway waybar grim libglib2.0-bin dunst libnotify-bin qt6-wayland xwayland wmctrl
  lintian man-db shellcheck pyflakes3 python3-icalendar strace)
# With "fuzz": clang, its libFuzzer and sanitizer runtimes, and llvm-symbolizer for reports.
fuzz_pkgs=(clang libclang-rt-14-dev llvm-14)
# With "bench": the X server kivbench starts the real program on, and the profilers its
# README uses; a sound server for the rows after a ring.
bench_pkgs=(xvfb xauth valgrind linux-perf pulseaudio)
# With "package": what `make package` runs (dpkg-shlibdeps for the dependencies), and lintian
# (with man-db for the manual pages) to check the package as Debian does.
package_pkgs=(dpkg-dev lintian man-db)

pkgs=("${build_pkgs[@]}")
[ "${1:-}" = "test" ] && pkgs+=("${test_pkgs[@]}")
[ "${1:-}" = "fuzz" ] && pkgs+=("${fuzz_pkgs[@]}")
[ "${1:-}" = "package" ] && pkgs+=("${package_pkgs[@]}")
[ "${1:-}" = "bench" ] && pkgs+=("${bench_pkgs[@]}")

missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
