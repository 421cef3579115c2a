#!/usr/bin/env bash
# Checks an installed Quillmere file by file: every file that belongs under
# PREFIX and nothing else, executables with mode 0755, data with 0644,
# folders 0755, the icons' sizes; the launcher, the metadata and the manual
# pages with their validators when those are installed; then the installed
# commands (--help, --version) and one run of the installed reader, which
# must keep its program folder and its quillmere.err in
# $XDG_DATA_HOME/quillmere/ and find its help pages.
#
#   check_tree.sh VERSION SOURCE_DIR PREFIX
set -uo pipefail
version=$1
source_dir=$2
prefix=$3
here=$(cd "$(dirname "$0")" && pwd)
app_id=io.github.quillmere.Quillmere
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The expected files, "MODE PATH".
expected=$(
  {
    for command in quillmere quillmere-dump quillmere-send; do
      echo "755 bin/$command"
      echo "644 share/man/man1/$command.1"
    done
    echo "644 share/applications/$app_id.desktop"
    echo "644 share/metainfo/$app_id.metainfo.xml"
    echo "644 share/icons/hicolor/scalable/apps/quillmere.svg"
    for size in 16 22 24 32 48 64 128 256; do
      echo "644 share/icons/hicolor/${size}x${size}/apps/quillmere.png"
    done
    for page in "$source_dir"/resources/help/*; do
      echo "644 share/quillmere/help/$(basename "$page")"
    done
  } | sort -k2
)
actual=$(cd "$prefix" && find . -type f -printf '%m %P\n' | sort -k2)
if [ "$expected" != "$actual" ]; then
  fail "the installed files differ from the expected ones (< expected, > installed):"
  diff <(echo "$expected") <(echo "$actual") | grep '^[<>]'
fi
odd_folders=$(cd "$prefix" && find . -mindepth 1 -type d ! -perm 755 -printf '%m %P\n')
[ -z "$odd_folders" ] || fail "folders whose mode is not 755: $odd_folders"
odd_entries=$(cd "$prefix" && find . -mindepth 1 ! -type f ! -type d -printf '%P\n')
[ -z "$odd_entries" ] || fail "entries that are neither files nor folders: $odd_entries"

# Each PNG is a PNG of its folder's size (width and height in its header).
for size in 16 22 24 32 48 64 128 256; do
  png=$prefix/share/icons/hicolor/${size}x${size}/apps/quillmere.png
  [ -f "$png" ] || continue
  header=$(od -An -tx1 -N24 "$png" | tr -d ' \n')
  [ "${header:0:16}" = 89504e470d0a1a0a ] || fail "$png is no PNG"
  [ $((16#${header:32:8})) -eq "$size" ] && [ $((16#${header:40:8})) -eq "$size" ] \
    || fail "$png is not ${size}x${size}"
done

# The validators, when they are there.
if command -v desktop-file-validate >/dev/null; then
  out=$(desktop-file-validate "$prefix/share/applications/$app_id.desktop" 2>&1) \
    || fail "desktop-file-validate: $out"
  [ -z "$out" ] || fail "desktop-file-validate: $out"
else
  echo "SKIP: desktop-file-validate is not installed"
fi
if command -v appstreamcli >/dev/null; then
  out=$(appstreamcli validate --no-net "$prefix/share/metainfo/$app_id.metainfo.xml" 2>&1) \
    || fail "appstreamcli validate: $out"
  out=$(appstreamcli validate-tree --no-net "$prefix" 2>&1) || fail "appstreamcli validate-tree: $out"
else
  echo "SKIP: appstreamcli is not installed"
fi
if command -v groff >/dev/null; then
  for page in "$prefix"/share/man/man1/*.1; do
    out=$(LC_ALL=C.UTF-8 groff -man -ww -z "$page" 2>&1)
    [ -z "$out" ] || fail "groff on $(basename "$page"): $out"
    grep -q "Quillmere $version" "$page" || fail "$(basename "$page") does not carry version $version"
  done
else
  echo "SKIP: groff is not installed"
fi
grep -q "<release version=\"$version\"" "$prefix/share/metainfo/$app_id.metainfo.xml" \
  || fail "the metadata does not name release $version"

# The installed commands.
"$here/check_commands.sh" "$version" "$prefix"/bin/quillmere "$prefix"/bin/quillmere-dump \
  "$prefix"/bin/quillmere-send || fail "the installed commands' --help or --version"

# One run of the installed reader, started from an empty folder as a launcher
# starts it from the home folder: the reader loads nothing, takes its
# picture and ends.
run=$(mktemp -d)
trap 'rm -rf "$run"' EXIT
mkdir -p "$run/home"
status=0
(cd "$run/home" && env -u QUILLMERE_HOME -u XDG_DATA_HOME -u QUILLMERE_HELP HOME="$run/home" \
  QT_QPA_PLATFORM=offscreen QUILLMERE_NO_BOX=1 QUILLMERE_SCREENSHOT="$run/picture.png" \
  timeout 60 "$prefix/bin/quillmere" >"$run/out" 2>&1) || status=$?
data=$run/home/.local/share/quillmere
[ "$status" -eq 0 ] || fail "the installed reader exited with $status: $(head -c 400 "$run/out")"
[ -f "$data/quillmere.err" ] || fail "the installed reader made no $data/quillmere.err"
[ -f "$data/quillmere.db" ] || fail "the installed reader made no $data/quillmere.db"
left=$(cd "$run/home" && find . -mindepth 1 -maxdepth 1 ! -name .local -printf '%P ')
[ -z "$left" ] || fail "the installed reader left files in the folder it was started from: $left"
if [ -f "$data/quillmere.err" ] && grep -q "help folder" "$data/quillmere.err"; then
  fail "the installed reader did not find its help pages: $(grep "help folder" "$data/quillmere.err")"
fi
[ -f "$run/picture.png" ] || fail "the installed reader did not show its window"

[ "$failures" -eq 0 ] && echo "the installed tree under $prefix is complete"
exit $((failures > 0))
