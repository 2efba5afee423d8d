#!/usr/bin/env bash
# Builds Kestrome and runs every test. Usage: ./test.sh [build-folder]
set -euo pipefail
cd "$(dirname "$0")"
./tools/install-deps.sh
# The npm packages of tools/: the glTF validator the export tests run, and
# three.js and esbuild, from which the build bundles the web page viewer.
# Without them those checks are skipped and the web page export is left out.
if command -v npm >/dev/null 2>&1 && { [ ! -d tools/node_modules/gltf-validator ] ||
    [ ! -d tools/node_modules/three ] || [ ! -d tools/node_modules/esbuild ]; }; then
  (cd tools && npm ci --no-audit --no-fund) || echo "test.sh: the npm packages of tools/ could not be installed; the glTF checks are skipped and the web page export is left out"
fi
BUILD="${1:-build}"
WERROR=OFF
if [ "${CI:-}" = "true" ]; then WERROR=ON; fi
# ccache keeps compiled objects between builds (and between clones: paths
# under this folder are taken as relative).
LAUNCHER=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(pwd)}"
  # Debug builds would otherwise hash the build folder's path, so a clone
  # in another folder would find nothing.
  export CCACHE_NOHASHDIR=1
  LAUNCHER=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTROME_WERROR=$WERROR "${LAUNCHER[@]}"
cmake --build "$BUILD"
ctest --test-dir "$BUILD" --output-on-failure -j2
