#!/usr/bin/env bash
# Builds Kestrome and starts it. Usage: ./run.sh [kestrome options...]
set -euo pipefail
cd "$(dirname "$0")"
./tools/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --target kestrome
exec ./build/kestrome "$@"
