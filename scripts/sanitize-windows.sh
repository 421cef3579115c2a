#!/usr/bin/env bash
# Builds the windows and their tests with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs the window tests: the panes and
# message windows hold pointers into the store, and these runs catch a use
# after a store change. Leaks are not checked here (the window libraries keep
# caches until the process ends); the logic tests check them.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${QUILLMERE_SANITIZE_WINDOWS_DIR:-$repo/build-sanitize-windows}
bash "$repo/scripts/setup.sh"
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined"
cmake --build "$build"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir "$build" --output-on-failure -L gui -j "$(nproc)"
