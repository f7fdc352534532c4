#!/usr/bin/env bash
# Installs what is missing, builds in Release and starts the program.
#
#   ./run.sh          the whole demo on this machine: a local broker, the
#                     stand-in platform (pos-sandbox), three virtual printers
#                     writing receipts under sandbox/prints/, and the program
#                     logged in as the demo shop; closing the program stops
#                     everything this script started
#   ./run.sh --live   only the program, with the deployment values it was
#                     built with (or a deploy.ini beside it in build/)
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
if [ "${1:-}" = "--live" ]; then
  shift
  cmake --build build -j"$(nproc)" --target morvanto-pos
  exec ./build/morvanto-pos "$@"
fi
cmake --build build -j"$(nproc)" --target morvanto-pos pos-sandbox pos-vprinter
exec ./scripts/demo-stack.sh run -- ./build/morvanto-pos "$@"
