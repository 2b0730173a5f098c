#!/usr/bin/env bash
# Installs what is missing, builds with sanitizers, and runs every test.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/setup.sh"
build="${VELLUMARK_TEST_BUILD:-$here/build-tests}"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DVELLUMARK_SANITIZE=ON -DVELLUMARK_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"

# The thread tests once more under ThreadSanitizer, in a build of their own.
tsan_build="${VELLUMARK_TSAN_BUILD:-$here/build-tsan}"
cmake -S "$here" -B "$tsan_build" -DCMAKE_BUILD_TYPE=Debug -DVELLUMARK_TSAN=ON -DVELLUMARK_BENCH=OFF >/dev/null
cmake --build "$tsan_build" -j "$(nproc)" --target vellumark_thread_tests
TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1}" ctest --test-dir "$tsan_build" -L threads --output-on-failure -j "$(nproc)"
