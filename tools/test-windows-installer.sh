#!/usr/bin/env bash
# Builds the Windows installer from build-windows/kestrome.exe, installs it
# silently under Wine in a fresh prefix, checks the program folder, the Start
# menu entry and the .kst association, runs the installed program's batch
# --list-library on the demo game folder, then uninstalls silently and checks
# that the program and its registry keys are gone.
# Skips (exit 0) with a message when build-windows/kestrome.exe is missing.
# Usage: tools/test-windows-installer.sh [linux-build-folder]   (for the demo
# game folder; default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
EXE=build-windows/kestrome.exe
BUILD="${1:-build}"
if [ ! -f "$EXE" ]; then
  echo "test-windows-installer: skipped: $EXE is missing (tools/build-windows.sh makes it)"
  exit 0
fi

tools/ensure-packages.sh test-windows-installer nsis wine wine64 xvfb

installer=$(tools/build-windows-installer.sh "$EXE" | tail -1)
echo "test-windows-installer: built $installer"

if [ ! -f "$BUILD/demo/Maps.rez" ]; then
  [ -f "$BUILD/CMakeCache.txt" ] || cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
  cmake --build "$BUILD" --target demo_game
fi
demo="$(cd "$BUILD/demo" && pwd)"

work=$(mktemp -d /tmp/kestrome-wininst-XXXXXX)
xvfb_pid=""
cleanup() {
  WINEPREFIX="$work/prefix" wineserver -k 2>/dev/null || true
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# The program draws through Direct3D 9, which Wine puts on an X display.
if [ -z "${DISPLAY:-}" ]; then
  for n in $(seq 90 120); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { display=":$n"; break; }
  done
  Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp -noreset >/dev/null 2>&1 &
  xvfb_pid=$!
  export DISPLAY="$display"
  sleep 1
fi

fail=0
bad() { echo "test-windows-installer: FAILED: $*"; fail=1; }
reg_value() {  # key value-name ("" for the default value) -> the data, or nothing
  local out
  if [ -z "$2" ]; then out=$(wine reg query "$1" /ve 2>/dev/null || true)
  else out=$(wine reg query "$1" /v "$2" 2>/dev/null || true); fi
  printf '%s\n' "$out" | tr -d '\r' | sed -n 's/^ *[^ ].*REG_[A-Z_]* *//p' | head -1
}

wineboot -i >/dev/null 2>&1 || true
wine "$(winepath -w "$installer")" /S || bad "the silent install exited with $?"
wineserver -w
progdir="$WINEPREFIX/drive_c/Program Files/Kestrome"
[ -f "$progdir/kestrome.exe" ] || bad "no Program Files\\Kestrome\\kestrome.exe"
[ -f "$progdir/uninstall.exe" ] || bad "no uninstaller"
cmp -s "$progdir/kestrome.exe" "$EXE" || bad "the installed kestrome.exe differs from $EXE"
lnk="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Kestrome.lnk"
[ -f "$lnk" ] || bad "no Start menu entry"
[ "$(reg_value 'HKLM\Software\Classes\.kst' '')" = "Kestrome.MapEdit" ] || bad ".kst is not associated"
open_cmd=$(reg_value 'HKLM\Software\Classes\Kestrome.MapEdit\shell\open\command' '')
[ "$open_cmd" = '"C:\Program Files\Kestrome\kestrome.exe" --load "%1"' ] || bad "open command is: $open_cmd"
[ -n "$(reg_value 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Kestrome' 'UninstallString')" ] \
  || bad "the uninstaller is not registered"

# The installed program: a batch run on the demo game folder.
out_win="$(winepath -w "$work")\\library.txt"
rc=0
(cd "$work" && env -u LOCALAPPDATA wine "C:\\Program Files\\Kestrome\\kestrome.exe" \
  --root "$(winepath -w "$demo")" --list-library "$out_win") >"$work/run.log" 2>&1 || rc=$?
[ $rc -eq 0 ] || { cat "$work/run.log"; bad "the installed kestrome.exe --list-library exited with $rc"; }
if [ -s "$work/library.txt" ] && grep -qi "td_courtyard.dat" "$work/library.txt"; then
  echo "test-windows-installer: installed program listed $(wc -l <"$work/library.txt") library entries"
else
  bad "the library list is empty or lacks the demo's TD_Courtyard.dat"
fi

# Silent uninstall; _?= keeps the uninstaller in place so that Wine waits for it.
wine "C:\\Program Files\\Kestrome\\uninstall.exe" /S "_?=C:\\Program Files\\Kestrome" || bad "the silent uninstall exited with $?"
wineserver -w
[ ! -f "$progdir/kestrome.exe" ] || bad "kestrome.exe is still there after the uninstall"
[ ! -f "$lnk" ] || bad "the Start menu entry is still there after the uninstall"
[ -z "$(reg_value 'HKLM\Software\Classes\Kestrome.MapEdit\shell\open\command' '')" ] || bad "the .kst association is still there"
[ -z "$(reg_value 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Kestrome' 'UninstallString')" ] \
  || bad "the uninstall entry is still there"

if [ $fail -ne 0 ]; then exit 1; fi
echo "test-windows-installer: $(basename "$installer") passed"
