#!/usr/bin/env bash
# Builds Kestrome and runs every test. Usage: ./test.sh [build-folder]
set -euo pipefail
cd "$(dirname "$0")"
./tools/install-deps.sh
BUILD="${1:-build}"
WERROR=OFF
if [ "${CI:-}" = "true" ]; then WERROR=ON; fi
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTROME_WERROR=$WERROR
cmake --build "$BUILD"
ctest --test-dir "$BUILD" --output-on-failure -j2
