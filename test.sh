#!/usr/bin/env bash
# Installs what is missing, builds and runs every test; exits non-zero on
# any failure.
#
#   build/        Release build of everything; all tests
#   build-asan/   everything with AddressSanitizer + UndefinedBehaviorSanitizer
#                 (Debug): every test again, the toolkit, control and window
#                 tests headless (no DISPLAY; the few that need an X server
#                 start an Xvfb of their own)
#   build-tsan/   pos_core with ThreadSanitizer (Debug, no windows): the
#                 network and push tests and the worker tests again, without
#                 a session bus and without the one test that forks;
#                 scripts/tsan.supp silences Paho only
#
# A sanitizer finding ends its test at once (halt_on_error / abort_on_error).
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh

jobs="$(nproc)"
# ccache, when installed, makes a second run quick. Without a base
# directory: that would hand the compiler relative paths, and the log's
# source paths (tool/x.cpp, checked by a test) come from absolute ones.
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  unset CCACHE_BASEDIR
fi

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" >/dev/null
cmake --build build -j"$jobs"
(cd build && ctest --output-on-failure -j"$jobs")

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DPOS_SANITIZE=address,undefined \
      -DPOS_BUILD_UI=ON -DPOS_BUILD_BENCH=OFF "${launcher[@]}" >/dev/null
cmake --build build-asan -j"$jobs"
(cd build-asan && env -u DISPLAY -u WAYLAND_DISPLAY \
   ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
   LSAN_OPTIONS="suppressions=$PWD/../scripts/lsan.supp:print_suppressions=0" \
   UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
   ctest --output-on-failure -j"$jobs")

cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DPOS_SANITIZE=thread \
      -DPOS_BUILD_UI=OFF -DPOS_BUILD_BENCH=OFF "${launcher[@]}" >/dev/null
cmake --build build-tsan -j"$jobs" --target pos_tests_network tool_workers_test
# Without a session bus the notifications the push client shows stay off
# the desktop, and GDBus starts no thread of its own (its hand-overs go
# through GLib's futex locks, which ThreadSanitizer cannot follow).
# PushKillTest forks a process that starts the push client's threads, which
# ThreadSanitizer does not support after a multi-threaded fork.
(cd build-tsan && env -u DBUS_SESSION_BUS_ADDRESS \
   TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/../scripts/tsan.supp" \
   ctest --output-on-failure -j"$jobs" -R '^(network|tool\.workers)\.' -E 'PushKillTest')
echo "all tests passed"
