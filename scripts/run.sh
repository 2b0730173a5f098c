#!/usr/bin/env bash
# Installs what is missing, builds the program (release) and starts it; arguments go to the program.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/setup.sh" >&2
build="${VELLUMARK_BUILD:-$here/build}"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVELLUMARK_TESTS=OFF -DVELLUMARK_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target vellumark >&2
exec "$build/gui/window/vellumark" "$@"
