#!/usr/bin/env bash
# Sets up, builds and starts the reader on the sample mail.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${QUILLMERE_BUILD_DIR:-$repo/build}
bash "$repo/scripts/build.sh"
cd "$repo"
exec "$build/src/app/quillmere" -d "$repo/samples/"
