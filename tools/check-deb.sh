#!/usr/bin/env bash
# Builds the Debian package with cpack and checks it as a user would get it:
# unpacked into a fresh folder with dpkg -x, the installed program runs a batch
# --list-library on the demo game folder, and desktop-file-validate,
# appstreamcli and lintian report no errors.
# Usage: tools/check-deb.sh [build-folder]   (default: build, configured already
# or configured here). Installs the checking tools with apt-get when missing.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${1:-build}"

tools/ensure-packages.sh check-deb desktop-file-utils appstream lintian shared-mime-info file dpkg-dev

if [ ! -f "$BUILD/CMakeCache.txt" ]; then
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$BUILD" --target kestrome demo_game
rm -f "$BUILD"/kestrome_*.deb
(cd "$BUILD" && cpack -G DEB >cpack.log 2>&1) || { cat "$BUILD/cpack.log"; exit 1; }
deb=$(ls "$BUILD"/kestrome_*.deb)
echo "check-deb: built $deb"
dpkg-deb --info "$deb" | sed -n '/Package:/,$p'

fail=0
bad() { echo "check-deb: FAILED: $*"; fail=1; }

# The dependencies came from dpkg-shlibdeps: the libraries the binary links.
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libsdl2 liblzma; do
  [[ "$depends" == *"$lib"* ]] || bad "Depends lacks $lib: $depends"
done

work=$(mktemp -d /tmp/kestrome-deb-XXXXXX)
trap 'rm -rf "$work"' EXIT
root="$work/root"
dpkg -x "$deb" "$root"
for f in usr/bin/kestrome \
         usr/share/applications/com.brackenfold.kestrome.desktop \
         usr/share/metainfo/com.brackenfold.kestrome.metainfo.xml \
         usr/share/mime/packages/kestrome.xml \
         usr/share/icons/hicolor/256x256/apps/com.brackenfold.kestrome.png \
         usr/share/doc/kestrome/copyright; do
  [ -e "$root/$f" ] || bad "missing /$f"
done

# The installed program, with its own data folder and no display.
exe="$root/usr/bin/kestrome"
version=$(dpkg-deb -f "$deb" Version)
[ "$("$exe" --version)" = "Kestrome $version" ] || bad "--version does not print Kestrome $version"
# The whole text first: grep -q stops reading at its match, and under
# pipefail the program's broken pipe would count as a failure.
help_text=$("$exe" --help)
grep -q -- "--list-library <file>" <<<"$help_text" || bad "--help lacks --list-library"
demo="$(cd "$BUILD/demo" && pwd)"
(
  cd "$work"
  env -u DISPLAY -u WAYLAND_DISPLAY LOCALAPPDATA="$work/local" HOME="$work/home" SDL_VIDEODRIVER=offscreen \
    "$exe" --root "$demo" --list-library "$work/library.txt"
) || bad "installed kestrome --list-library exited with $?"
if [ -s "$work/library.txt" ] && grep -qi "td_courtyard.dat" "$work/library.txt"; then
  echo "check-deb: installed program listed $(wc -l <"$work/library.txt") library entries"
else
  bad "the library list is empty or lacks the demo's TD_Courtyard.dat"
fi

echo "check-deb: desktop-file-validate"
desktop-file-validate "$root/usr/share/applications/com.brackenfold.kestrome.desktop" || bad "desktop-file-validate"
echo "check-deb: appstreamcli validate"
appstreamcli validate --no-net --pedantic "$root/usr/share/metainfo/com.brackenfold.kestrome.metainfo.xml" \
  || bad "appstreamcli validate"
echo "check-deb: appstreamcli validate-tree"
appstreamcli validate-tree --no-net "$root" || bad "appstreamcli validate-tree"

# The .kst type: compile the tree's MIME database and look for the glob and magic.
update-mime-database "$root/usr/share/mime" >/dev/null
grep -qx "50:application/x-kestrome-map-edit:\*.kst" "$root/usr/share/mime/globs2" \
  || bad "the MIME database has no *.kst glob"
grep -q "application/x-kestrome-map-edit" "$root/usr/share/mime/magic" || bad "the MIME database has no .kst magic"
grep -q "^MimeType=application/x-kestrome-map-edit;" "$root/usr/share/applications/com.brackenfold.kestrome.desktop" \
  || bad "the desktop entry does not take .kst files"

echo "check-deb: lintian"
lintian --fail-on error --allow-root --info "$deb" || bad "lintian reported errors"

if [ $fail -ne 0 ]; then exit 1; fi
echo "check-deb: $(basename "$deb") passed"
