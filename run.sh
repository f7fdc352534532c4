#!/usr/bin/env bash
# Installs what is missing, builds the program in Release and starts it.
# The program runs from build/ (its program directory): log/, db/, dump/,
# music/ and skin.mvt live there.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target morvanto-pos
exec ./build/morvanto-pos "$@"
