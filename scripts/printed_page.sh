#!/usr/bin/env bash
# Takes the README's picture of a printed page: the print test prints a
# thread of the sample mail to the "PDF file" queue and leaves a copy of the
# PDF where QM_PRINTED_PAGE_PDF names; its first page becomes
# docs/printed-page.png.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${QUILLMERE_BUILD_DIR:-$repo/build}
bash "$repo/scripts/setup.sh"
cmake -S "$repo" -B "$build" -G Ninja
cmake --build "$build" --target print_job_qtest
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
QM_PRINTED_PAGE_PDF="$work/thread.pdf" QT_QPA_PLATFORM=offscreen \
  "$build/tests/browser/print_job_qtest" printsAThreadWithRunningPageNumbers
pdftoppm -png -r 60 -singlefile -f 1 -l 1 "$work/thread.pdf" "$repo/docs/printed-page"
echo "wrote $repo/docs/printed-page.png"
