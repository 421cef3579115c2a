#!/usr/bin/env bash
# Takes the README's picture of the reader on the sample mail, under Xvfb,
# with a fresh program folder (first-start settings, every message unread).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${QUILLMERE_BUILD_DIR:-$repo/build}
bash "$repo/scripts/build.sh"
if ! command -v xvfb-run >/dev/null; then
  sudo=()
  if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y xvfb xauth
fi
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
cd "$home"
QUILLMERE_HOME="$home" QUILLMERE_SCREENSHOT="$repo/docs/screenshot.png" \
  xvfb-run -a -s "-screen 0 1280x800x24" "$build/src/app/quillmere" -d "$repo/samples/"
