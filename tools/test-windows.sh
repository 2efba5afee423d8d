#!/usr/bin/env bash
# Runs the Windows build under Wine: every test program tools/build-windows.sh
# --tests built (the GoogleTest programs, with their counts of tests and
# every skip with its reason, and the fuzz regression replays), then batch,
# storage and non-ASCII path runs of kestrome.exe on the demo game folder,
# and screenshots of batch runs compared with the Linux build's pictures of
# the same runs (tools/compare-shots.sh). The pictures are kept as PNG in
# build-windows/shots/ (Windows and Linux side by side) to be looked at.
#
# Usage: tools/test-windows.sh [linux-build-folder]   (default: build)
# Needs: build-windows/ from tools/build-windows.sh --tests, and a Linux build
# folder with the demo folder (demo/) and the Linux kestrome for the reference
# screenshots. Installs Wine (wine, which has the wine command, and wine64),
# xvfb and ImageMagick when missing.
#
# Fonts: a fresh Wine prefix has none of the Windows fonts the program looks
# for first (Segoe UI, Consolas, ...), so the files the Linux build would
# choose through fontconfig (Inter, Inter SemiBold, JetBrains Mono) are
# copied into the prefix's Fonts folder under Windows names, and the Linux
# reference runs see the same prefix: both builds then draw with the same
# font files, and the comparison shows the drawing, not the fonts.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT="$(pwd)"
LINUX="$(cd "${1:-build}" && pwd)"
WIN="$ROOT/build-windows"
SUDO=""
if [ "$(id -u)" != "0" ]; then SUDO="sudo"; fi
missing=()
for p in wine wine64 xvfb xauth imagemagick fontconfig; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

WORK="$(mktemp -d /tmp/kestrome-wine-XXXXXX)"
XVFB_PID=""
cleanup() {
  if [ -n "$XVFB_PID" ]; then kill "$XVFB_PID" 2>/dev/null || true; fi
  WINEPREFIX="$WORK/prefix" wineserver -k 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

# No Mono or Gecko prompts, and no debugger: a crashing program ends at once
# with Wine's one-line report (Wine's debugger would wait on the display).
export WINEPREFIX="$WORK/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml,winedbg.exe="
# Wine turns Linux arguments and file names into UTF-16 through the locale:
# UTF-8, whatever the machine's default, so non-ASCII names arrive whole.
export LC_ALL=C.UTF-8
# A display for the window and Direct3D 9 (Wine draws through X11 and GL).
for n in $(seq 90 120); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then DISPLAY_NUMBER=$n; break; fi
done
Xvfb ":$DISPLAY_NUMBER" -screen 0 1920x1080x24 -nolisten tcp -noreset >/dev/null 2>&1 &
XVFB_PID=$!
export DISPLAY=":$DISPLAY_NUMBER"
sleep 1
# Wine's first start makes the prefix.
start=$(date +%s)
wine wineboot -i >/dev/null 2>&1 || true
# One wine server for every run below (each program starts faster).
wineserver -p 2>/dev/null || true
echo "test-windows: Wine prefix ready in $(( $(date +%s) - start )) s"
# No window manager runs on the virtual display: Wine places, maximises and
# restores its windows itself (otherwise it leaves that to the missing
# manager, and a maximised window keeps its old size on the display).
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
FONTS="$WINEPREFIX/drive_c/windows/Fonts"
mkdir -p "$FONTS"
stand_in_font() {  # fontconfig pattern, Windows file name
  local file
  file="$(fc-match -f '%{file}' "$1" 2>/dev/null || true)"
  if [ -f "$file" ]; then cp "$file" "$FONTS/$2"; echo "test-windows: font $2 <- $file"; fi
}
stand_in_font 'Inter:weight=80' segoeui.ttf
stand_in_font 'Inter:weight=180' segoeuib.ttf
stand_in_font 'JetBrains Mono:weight=80' consola.ttf
# The tests read the demo folder from the build folder, as on Linux.
ln -sfn "$LINUX/demo" "$WIN/demo"

failures=0
fail() { echo "test-windows: FAILED: $*"; failures=$((failures + 1)); }

# 1. The test programs, from a folder of their own (some write beside it).
start=$(date +%s)
mkdir -p "$WORK/tests"
total_tests=0; total_skipped=0
while read -r t; do
  [ -n "$t" ] || continue
  t0=$(date +%s)
  ok=0
  (cd "$WORK/tests" && timeout 1200 wine "$WIN/$t.exe" > "$WORK/$t.log" 2>&1) && ok=1
  # Wine's own loader now and then fails an assertion of the Linux ld.so
  # while the process ends ("Inconsistency detected by ld.so: dl-fini.c"),
  # after the program has printed every result: when that is all that went
  # wrong, the program runs once more and that run counts.
  if [ $ok = 0 ] && tail -1 "$WORK/$t.log" | grep -q "^Inconsistency detected by ld.so: dl-fini.c" &&
     grep -q '^\[  PASSED  \]' "$WORK/$t.log" && ! grep -q '^\[  FAILED  \]' "$WORK/$t.log"; then
    echo "test-windows: $t: every test passed, then Wine's loader failed at exit (ld.so dl-fini); running it again"
    (cd "$WORK/tests" && timeout 1200 wine "$WIN/$t.exe" > "$WORK/$t.log" 2>&1) && ok=1
  fi
  if [ $ok = 1 ]; then
    passed=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) test.*/\1/p' "$WORK/$t.log" | tail -1)
    skipped=$(sed -n 's/^\[  SKIPPED \] \([0-9]*\) test.*/\1/p' "$WORK/$t.log" | tail -1)
    total_tests=$((total_tests + ${passed:-0})); total_skipped=$((total_skipped + ${skipped:-0}))
    echo "test-windows: $t: ${passed:-0} passed, ${skipped:-0} skipped ($(( $(date +%s) - t0 )) s)"
    # Each skip with its reason: the test's name and the message printed
    # after "Skipped".
    tr -d '\r' < "$WORK/$t.log" |
      awk '/: Skipped$/ { getline why }
           /^\[  SKIPPED \] [A-Za-z].* ms\)$/ { print "test-windows:   skipped " $4 ": " why }'
  else
    fail "$t"
    tail -60 "$WORK/$t.log"
  fi
done < "$WIN/windows-tests.txt"
while read -r replay folder; do
  [ -n "$replay" ] || continue
  if (cd "$WORK/tests" && timeout 600 wine "$WIN/$replay.exe" "Z:$folder" > "$WORK/$replay.log" 2>&1); then
    echo "test-windows: $replay: $(tail -1 "$WORK/$replay.log" | tr -d '\r')"
  else
    fail "$replay"
    tail -20 "$WORK/$replay.log"
  fi
done < "$WIN/windows-replays.txt"
echo "test-windows: test programs: $total_tests passed, $total_skipped skipped, took $(( $(date +%s) - start )) s"

# 2. Batch runs on the demo folder.
EXE="$WIN/kestrome.exe"
DEMO="$LINUX/demo"
OUT="$WORK/out"
mkdir -p "$OUT" "$WORK/local"
kestrome() {  # runs kestrome.exe with LOCALAPPDATA of its own; output in $OUT/run.txt
  (cd "$OUT" && LOCALAPPDATA="Z:${WORK//\//\\}\\local" timeout 600 wine "$EXE" "$@" > "$OUT/run.txt" 2>&1)
}
start=$(date +%s)
if kestrome --root "$DEMO" --open TD_Courtyard.dat --list-library library.txt --save courtyard.kst \
            --export-glb courtyard.glb --camera 0,250,-700,0,-15 --shot camera.bmp; then
  grep -qi 'TD_Courtyard.dat' "$OUT/library.txt" || fail "the library list does not name the courtyard"
  grep -q '"format"' "$OUT/courtyard.kst" || fail "the saved .kst is not a map edit file"
  if [ -d tools/node_modules/gltf-validator ]; then
    node tools/validate_gltf.js "$OUT/courtyard.glb" > "$OUT/validator.txt" 2>&1 || { fail "glTF validator"; cat "$OUT/validator.txt"; }
  else
    fail "the glTF validator is missing (npm ci in tools/)"
  fi
  # The same run on Linux (its notifications are on the picture too), then
  # the pictures compared region by region.
  (cd "$OUT" && LOCALAPPDATA="$WORK/local-linux" SDL_VIDEODRIVER=offscreen "$LINUX/kestrome" --root "$DEMO" \
      --open TD_Courtyard.dat --list-library library-linux.txt --save courtyard-linux.kst \
      --export-glb courtyard-linux.glb --camera 0,250,-700,0,-15 --shot "$OUT/camera-linux.bmp" > "$OUT/linux.txt" 2>&1) ||
    fail "the Linux reference shot"
  tools/compare-shots.sh --courtyard-camera "$OUT/camera.bmp" "$OUT/camera-linux.bmp" ||
    fail "the Direct3D 9 screenshot differs from the Linux one"
else
  fail "batch run (exit $?)"; cat "$OUT/run.txt"
fi
echo "test-windows: batch run took $(( $(date +%s) - start )) s"

# 3. Screenshots of the interface, each compared with the Linux build's
#    picture of the same run: the courtyard as it opens, the prop list, a
#    piece with the texture picker over it, and a first start.
start=$(date +%s)
SHOTS="$WIN/shots"
rm -rf "$SHOTS"; mkdir -p "$SHOTS"
if [ -f "$OUT/camera.bmp" ] && [ -f "$OUT/camera-linux.bmp" ]; then
  /usr/bin/convert "$OUT/camera.bmp" "$SHOTS/camera-windows.png"
  /usr/bin/convert "$OUT/camera-linux.bmp" "$SHOTS/camera-linux.png"
fi
shot() {  # name, arguments...
  local name="$1"; shift
  kestrome "$@" --shot "$name.bmp" || { fail "shot $name (exit $?)"; cat "$OUT/run.txt"; return; }
  (cd "$OUT" && LOCALAPPDATA="$WORK/local-linux-$name" SDL_VIDEODRIVER=offscreen "$LINUX/kestrome" "$@" \
      --shot "$OUT/$name-linux.bmp" > "$OUT/linux.txt" 2>&1) || { fail "Linux shot $name"; cat "$OUT/linux.txt"; }
  /usr/bin/convert "$OUT/$name.bmp" "$SHOTS/$name-windows.png"
  /usr/bin/convert "$OUT/$name-linux.bmp" "$SHOTS/$name-linux.png"
  tools/compare-shots.sh "$OUT/$name.bmp" "$OUT/$name-linux.bmp" || fail "shot $name differs from the Linux one"
}
shot courtyard --root "$DEMO" --open TD_Courtyard.dat
shot props --root "$DEMO" --open TD_Courtyard.dat --props -
shot picker --root "$DEMO" --open TD_Courtyard.dat --select-piece 2 --pick-texture
shot first-run --first-run
echo "test-windows: screenshots took $(( $(date +%s) - start )) s (PNG in $SHOTS)"

# 4. Storage run: copy the demo folder.
start=$(date +%s)
if kestrome --root "$DEMO" --copy-to "$WORK/copy"; then
  diff -r "$DEMO" "$WORK/copy" >/dev/null || fail "the storage copy differs from the demo folder"
else
  fail "storage run"; cat "$OUT/run.txt"
fi
echo "test-windows: storage run took $(( $(date +%s) - start )) s"

# 5. A game folder and a .kst under a folder named in Cyrillic and CJK letters.
start=$(date +%s)
NAMED="$WORK/Карты 地图"
mkdir -p "$NAMED"
cp -r "$DEMO" "$NAMED/игра 游戏"
if kestrome --root "$NAMED/игра 游戏" --open TD_Courtyard.dat --save "$NAMED/двор 庭院.kst" \
            --list-library "$NAMED/список.txt"; then
  [ -s "$NAMED/двор 庭院.kst" ] || fail "no .kst under the non-ASCII folder"
  grep -qi 'TD_Courtyard.dat' "$NAMED/список.txt" || fail "no library list under the non-ASCII folder"
  if kestrome --root "$NAMED/игра 游戏" --load "$NAMED/двор 庭院.kst" --save "$NAMED/снова 再次.kst"; then
    [ -s "$NAMED/снова 再次.kst" ] || fail "the .kst did not open again under the non-ASCII folder"
  else
    fail "opening the .kst under the non-ASCII folder"; cat "$OUT/run.txt"
  fi
else
  fail "batch run under the non-ASCII folder"; cat "$OUT/run.txt"
fi
echo "test-windows: non-ASCII paths took $(( $(date +%s) - start )) s"

if [ "$failures" -ne 0 ]; then
  echo "test-windows: $failures failure(s)"
  exit 1
fi
echo "test-windows: all passed"
