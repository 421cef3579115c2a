#!/usr/bin/env bash
# Builds the Debian package quillmere_VERSION_amd64.deb: sets up, makes a
# Release build without tests in build-package/ (or $QUILLMERE_PACKAGE_DIR)
# and runs cpack there; the package lands in that folder.
#
#   scripts/package.sh            # then: sudo apt-get install ./build-package/quillmere_*.deb
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${QUILLMERE_PACKAGE_DIR:-$repo/build-package}
bash "$repo/scripts/setup.sh"
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLMERE_BUILD_TESTS=OFF "$@"
cmake --build "$build"
(cd "$build" && cpack -G DEB)
ls -l "$build"/quillmere_*.deb
