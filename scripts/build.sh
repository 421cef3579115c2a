#!/usr/bin/env bash
# Configures and builds Quillmere into build/ (or $QUILLMERE_BUILD_DIR).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${QUILLMERE_BUILD_DIR:-$repo/build}
bash "$repo/scripts/setup.sh"
cmake -S "$repo" -B "$build" -G Ninja "$@"
cmake --build "$build"
