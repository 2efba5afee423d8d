#!/usr/bin/env bash
# Makes the Windows installer from an existing Windows build with makensis
# (Debian package nsis). Usage:
#   tools/build-windows-installer.sh [kestrome.exe] [output folder]
# Defaults: build-windows/kestrome.exe, and the folder of the .exe. Writes
# kestrome-<version>-windows-x64.exe there and prints its path on the last line.
set -euo pipefail
cd "$(dirname "$0")/.."
EXE="${1:-build-windows/kestrome.exe}"
if [ ! -f "$EXE" ]; then
  echo "build-windows-installer: $EXE does not exist; build it first (tools/build-windows.sh)" >&2
  exit 1
fi
EXE="$(cd "$(dirname "$EXE")" && pwd)/$(basename "$EXE")"
OUT_DIR="${2:-$(dirname "$EXE")}"
mkdir -p "$OUT_DIR"
OUT_DIR="$(cd "$OUT_DIR" && pwd)"

if ! command -v makensis >/dev/null 2>&1; then
  SUDO=""; [ "$(id -u)" = "0" ] || SUDO="sudo"
  echo "build-windows-installer: installing nsis"
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends nsis
fi

# The same version as the Linux build and --version: CMake's project version.
VERSION=$(sed -n 's/^project(Kestrome VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$VERSION" ] || { echo "build-windows-installer: no project version in CMakeLists.txt" >&2; exit 1; }
OUT="$OUT_DIR/kestrome-$VERSION-windows-x64.exe"

args=(-V2 -WX -DVERSION="$VERSION" -DEXE="$EXE" -DOUTFILE="$OUT")
# The installer's own icon is the logo, when ImageMagick can make an .ico of it.
work=$(mktemp -d /tmp/kestrome-nsis-XXXXXX)
trap 'rm -rf "$work"' EXIT
if [ -x /usr/bin/convert ] && /usr/bin/convert assets/logo.png -define icon:auto-resize=256,48,32,16 "$work/kestrome.ico" 2>/dev/null; then
  args+=(-DICON="$work/kestrome.ico")
fi
makensis "${args[@]}" packaging/windows/kestrome.nsi
echo "$OUT"
