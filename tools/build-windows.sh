#!/usr/bin/env bash
# Cross-builds Kestrome for 64-bit Windows with Debian's mingw-w64 and leaves
# build-windows/kestrome.exe: one executable, linked statically (no DLLs
# beside it). Every dependency comes from Debian: the compiler and the
# googletest sources as packages, Dear ImGui 1.92 and liblzma (xz-utils) as
# source packages fetched through a private apt configuration.
#
# Usage: tools/build-windows.sh [--tests]
#   --tests  also builds the test programs that run under Wine
#            (tools/test-windows.sh runs them).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT="$(pwd)"
OUT="$ROOT/build-windows"
DEPS="$OUT/deps"
TESTS=OFF
if [ "${1:-}" = "--tests" ]; then TESTS=ON; fi

# 1. Packages.
PKGS=(g++-mingw-w64-x86-64-posix cmake ninja-build libgtest-dev xz-utils ca-certificates ccache)
SUDO=""
if [ "$(id -u)" != "0" ]; then SUDO="sudo"; fi
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "build-windows: installing ${missing[*]}"
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
LAUNCHER=()
if command -v ccache >/dev/null 2>&1; then
  LAUNCHER=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  # Cache hits across checkouts of the same sources in other folders.
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(dirname "$ROOT")}"
fi
# Parallel compile jobs (the default keeps a shared 2-core machine usable).
JOBS="${KESTROME_JOBS:-2}"
TOOLCHAIN="$ROOT/cmake/mingw-w64-x86_64.cmake"

# 2. Sources of Dear ImGui 1.92 and liblzma.
tools/fetch-imgui.sh "$DEPS"
tools/fetch-xz.sh "$DEPS"

# 3. liblzma, static, decoders and encoders of the library only.
if [ ! -f "$DEPS/xz-install/lib/liblzma.a" ]; then
  echo "build-windows: building liblzma"
  cmake -S "$DEPS/xz" -B "$DEPS/xz-build" -G Ninja -Wno-dev --log-level=WARNING \
        -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_BUILD_TYPE=Release "${LAUNCHER[@]}" \
        -DBUILD_SHARED_LIBS=OFF -DCMAKE_INSTALL_PREFIX="$DEPS/xz-install" \
        -DXZ_NLS=OFF -DXZ_DOC=OFF -DXZ_TOOL_XZ=OFF -DXZ_TOOL_XZDEC=OFF -DXZ_TOOL_LZMADEC=OFF \
        -DXZ_TOOL_LZMAINFO=OFF -DXZ_TOOL_SYMLINKS=OFF -DXZ_TOOL_SCRIPTS=OFF -DBUILD_TESTING=OFF
  nice -n 10 cmake --build "$DEPS/xz-build" --target install -j "$JOBS"
fi

# 4. Kestrome.
cmake -S . -B "$OUT" -G Ninja --log-level=WARNING -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
      -DCMAKE_BUILD_TYPE=Release "${LAUNCHER[@]}" \
      -Dliblzma_DIR="$DEPS/xz-install/lib/cmake/liblzma" \
      -DKESTROME_IMGUI_DIR="$DEPS/imgui" -DKESTROME_TESTS=$TESTS -DKESTROME_BENCH=OFF \
      -DKESTROME_WERROR="${KESTROME_WERROR:-OFF}"
TARGETS=(kestrome)
if [ "$TESTS" = ON ]; then TARGETS+=(windows_tests); fi
nice -n 10 cmake --build "$OUT" --target "${TARGETS[@]}" -j "$JOBS"
echo "build-windows: $OUT/kestrome.exe"
