#!/usr/bin/env bash
# Installs what is missing, builds and runs every test; exits non-zero on
# any failure.
#
#   build/        Release build of everything; all tests
#   build-asan/   core library with AddressSanitizer + UndefinedBehaviorSanitizer;
#                 the core tests again (database, API parsing, printing, push)
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh

jobs="$(nproc)"

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$jobs"
(cd build && ctest --output-on-failure -j"$jobs")

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DPOS_SANITIZE=address,undefined \
      -DPOS_BUILD_UI=OFF -DPOS_BUILD_BENCH=OFF >/dev/null
cmake --build build-asan -j"$jobs"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
   LSAN_OPTIONS="suppressions=$PWD/../scripts/lsan.supp:print_suppressions=0" \
   UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
   ctest --output-on-failure -j"$jobs")
echo "all tests passed"
