#!/usr/bin/env bash
# --help and --version of each command: the usage or "NAME VERSION" on
# standard output, nothing on standard error, exit status 0, and no file made
# in the current folder or the home folder (no program folder, no
# quillmere.err, no lock).
#
#   check_commands.sh VERSION COMMAND...
set -uo pipefail
version=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

for command in "$@"; do
  name=$(basename "$command")
  for option in --help --version; do
    case=$work/case
    rm -rf "$case"
    mkdir -p "$case/cwd"
    status=0
    (cd "$case/cwd" && env -u QUILLMERE_HOME -u XDG_DATA_HOME HOME="$case/home" \
      QT_QPA_PLATFORM=offscreen timeout 20 "$command" "$option" >"$case/out" 2>"$case/err") || status=$?
    if [ "$option" = --version ]; then
      expected="$name $version"
      [ "$(cat "$case/out")" = "$expected" ] || fail "$name $option printed '$(head -c 200 "$case/out")', not '$expected'"
    else
      head -n 1 "$case/out" | grep -q "^usage: $name " || fail "$name $option printed no usage line first"
      grep -q -- "--version" "$case/out" || fail "$name $option does not mention --version"
    fi
    [ "$status" -eq 0 ] || fail "$name $option exited with $status"
    [ ! -s "$case/err" ] || fail "$name $option wrote to standard error: $(head -c 200 "$case/err")"
    [ -z "$(ls -A "$case/cwd")" ] || fail "$name $option made files in the current folder: $(ls -A "$case/cwd")"
    [ ! -e "$case/home" ] || fail "$name $option made files in the home folder"
  done
done

[ "$failures" -eq 0 ] && echo "checked --help and --version of $# commands"
exit $((failures > 0))
