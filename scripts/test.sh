#!/usr/bin/env bash
# Installs what is missing, builds with sanitizers, and runs every test.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/setup.sh"
build="${VELLUMARK_TEST_BUILD:-$here/build-tests}"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DVELLUMARK_SANITIZE=ON -DVELLUMARK_BENCH=OFF -DVELLUMARK_WERROR=ON >/dev/null
cmake --build "$build" -j "$(nproc)"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
