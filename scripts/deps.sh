#!/usr/bin/env bash
# Installs the Debian 12 packages that Pelmaro needs, where they are missing:
#   scripts/deps.sh run    what building the program and its window and running them need
#   scripts/deps.sh        that, and what the tests, the checks and the benchmarks' builds need
set -euo pipefail
run=(
  build-essential cmake ninja-build pkgconf qt6-base-dev libxcb1-dev libsndfile1-dev libpulse-dev
  libsdl2-dev libglib2.0-dev
)
testing=(
  clang-format clang-tidy clang libclang-rt-14-dev libgtest-dev libgmock-dev
  pulseaudio pulseaudio-utils xdg-utils desktop-file-utils appstream shared-mime-info
  xvfb xauth x11-utils imagemagick sox weston qt6-wayland qt6-translations-l10n
  dbus-daemon playerctl
)
case ${1:-all} in
  run) packages=("${run[@]}") ;;
  all) packages=("${run[@]}" "${testing[@]}") ;;
  *)
    echo "usage: scripts/deps.sh [run]" >&2
    exit 2
    ;;
esac
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
