#!/usr/bin/env bash
# Installs everything Kestrome needs to build, run and test on Debian 12.
# Safe to run again; skips apt when every package is already there.
set -euo pipefail

PKGS=(
  build-essential cmake ninja-build pkg-config clang ccache
  libsdl2-dev libx11-dev libstb-dev libfreetype-dev libfontconfig1-dev liblzma-dev libspng-dev libpng-dev
  libgl-dev libegl-dev libgl1-mesa-dri libegl1-mesa
  libgtest-dev libgmock-dev libbenchmark-dev libembree-dev
  fonts-inter fonts-noto-core fonts-dejavu-core fonts-jetbrains-mono
  xz-utils imagemagick assimp-utils assimp-testmodels zenity xvfb xdotool xauth
  chromium ffmpeg
)

SUDO=""
if [ "$(id -u)" != "0" ]; then SUDO="sudo"; fi

missing=()
for p in "${PKGS[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if ! command -v node >/dev/null 2>&1; then missing+=(nodejs npm); fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# Dear ImGui 1.92 from Debian's source package (unpacked under build/deps).
"$(dirname "$0")/fetch-imgui.sh"
