#!/usr/bin/env bash
# Builds Kestrome and the demo game folder, then starts the program on the
# demo's courtyard map. Usage: ./run.sh [kestrome options...]
# Options given here come after the demo's own, so a repeated option wins
# (for example ./run.sh --root <CrossFire folder> --open <map file>).
set -euo pipefail
cd "$(dirname "$0")"
./tools/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --target kestrome demo_game
exec ./build/kestrome --root build/demo --open TD_Courtyard.dat "$@"
