#!/usr/bin/env bash
# Installs what building, running and testing Pelmaro needs on Debian 12, where it is missing.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config clang-format clang-tidy clang libclang-rt-14-dev
  qt6-base-dev libxcb1-dev libsndfile1-dev libpulse-dev libsdl2-dev libglib2.0-dev
  libgtest-dev libgmock-dev
  pulseaudio pulseaudio-utils xdg-utils desktop-file-utils appstream shared-mime-info
  xvfb xauth x11-utils imagemagick sox weston qt6-wayland qt6-translations-l10n
  dbus-daemon playerctl
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
