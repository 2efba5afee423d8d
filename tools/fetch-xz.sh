#!/usr/bin/env bash
# Fetches the sources of liblzma from Debian's source package `xz-utils` and
# unpacks them under a folder of the build tree, for the Windows build (Debian
# has no liblzma for mingw-w64). Uses the same private apt configuration as
# tools/fetch-imgui.sh (the machine's archive, unstable suite, sources only),
# so the machine's own apt sources are never changed.
#
# Usage: tools/fetch-xz.sh [destination]   (default: build-windows/deps)
# Leaves <destination>/xz (a link to the unpacked source). Safe to run again:
# an unpacked source is reused.
set -euo pipefail
cd "$(dirname "$0")/.."
DEST="${1:-build-windows/deps}"
mkdir -p "$DEST"
DEST="$(cd "$DEST" && pwd)"

if [ -f "$DEST/xz/src/liblzma/api/lzma.h" ]; then
  exit 0
fi

ARCHIVE=""
for f in /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] || continue
  ARCHIVE="$(awk '/^URIs:/ {print $2; exit}' "$f")"
  [ -n "$ARCHIVE" ] && break
done
if [ -z "$ARCHIVE" ] && [ -f /etc/apt/sources.list ]; then
  ARCHIVE="$(awk '$1=="deb" {for (i=2;i<=NF;i++) if ($i ~ /^(https?|ftp|file):/) {print $i; exit}}' /etc/apt/sources.list)"
fi
ARCHIVE="${ARCHIVE:-http://deb.debian.org/debian}"

APT="$DEST/apt"
mkdir -p "$APT/lists/partial" "$APT/archives/partial" "$APT/src"
echo "deb-src $ARCHIVE unstable main" > "$APT/sources.list"
OPTS=(-o "Dir::Etc::SourceList=$APT/sources.list" -o "Dir::Etc::SourceParts=/dev/null"
      -o "Dir::State::Lists=$APT/lists" -o "Dir::Cache::Archives=$APT/archives" -q)
echo "fetch-xz: reading the source index of $ARCHIVE unstable"
apt-get "${OPTS[@]}" update >/dev/null
(cd "$APT/src" && rm -f xz-utils_*.orig.tar.* && apt-get "${OPTS[@]}" source --download-only xz-utils 2>&1 | grep -v '^W: Download is performed unsandboxed' || true)
ORIG="$(ls "$APT"/src/xz-utils_*.orig.tar.* 2>/dev/null | grep -v '\.asc$' | head -1)"
if [ -z "$ORIG" ]; then
  echo "fetch-xz: the source package xz-utils could not be fetched" >&2
  exit 1
fi
rm -rf "$DEST"/xz-src
mkdir -p "$DEST/xz-src"
tar -xf "$ORIG" -C "$DEST/xz-src" --strip-components=1
if [ ! -f "$DEST/xz-src/src/liblzma/api/lzma.h" ] || [ ! -f "$DEST/xz-src/CMakeLists.txt" ]; then
  echo "fetch-xz: $(basename "$ORIG") does not hold liblzma with a CMake build" >&2
  exit 1
fi
ln -sfn xz-src "$DEST/xz"
echo "fetch-xz: $(basename "$ORIG") in $DEST/xz"
