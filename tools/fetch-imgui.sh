#!/usr/bin/env bash
# Fetches Dear ImGui (1.92 series) from Debian's source package `imgui` and
# unpacks it under a folder of the build tree. Debian 12 ships 1.86 as a
# binary package, which is too old; the unstable suite carries the 1.92
# series as source. A private apt configuration under the destination
# folder is used, so the machine's own apt sources are never changed.
#
# Usage: tools/fetch-imgui.sh [destination]   (default: build/deps)
# Leaves <destination>/imgui (a link to the unpacked source). Safe to run
# again: an unpacked 1.92 source is reused.
set -euo pipefail
cd "$(dirname "$0")/.."
DEST="${1:-build/deps}"
mkdir -p "$DEST"
DEST="$(cd "$DEST" && pwd)"

if [ -f "$DEST/imgui/imgui.h" ] && grep -q '#define IMGUI_VERSION_NUM *192' "$DEST/imgui/imgui.h"; then
  exit 0
fi

# The same archive the machine already uses, with the unstable suite.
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
echo "fetch-imgui: reading the source index of $ARCHIVE unstable"
apt-get "${OPTS[@]}" update >/dev/null
(cd "$APT/src" && rm -f imgui_*.orig.tar.* && apt-get "${OPTS[@]}" source --download-only imgui 2>&1 | grep -v '^W: Download is performed unsandboxed' || true)
ORIG="$(ls "$APT"/src/imgui_*.orig.tar.* 2>/dev/null | head -1)"
if [ -z "$ORIG" ]; then
  echo "fetch-imgui: the source package imgui could not be fetched" >&2
  exit 1
fi
rm -rf "$DEST"/imgui-src
mkdir -p "$DEST/imgui-src"
tar -xf "$ORIG" -C "$DEST/imgui-src" --strip-components=1
if ! grep -q '#define IMGUI_VERSION_NUM *192' "$DEST/imgui-src/imgui.h"; then
  echo "fetch-imgui: $(basename "$ORIG") is not of the 1.92 series" >&2
  exit 1
fi
ln -sfn imgui-src "$DEST/imgui"
echo "fetch-imgui: $(grep '#define IMGUI_VERSION ' "$DEST/imgui/imgui.h" | awk '{print $3}') in $DEST/imgui"
