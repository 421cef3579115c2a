#!/usr/bin/env bash
# Installs a build into a throw-away folder and checks the tree there
# (check_tree.sh), in one of two ways:
#   prefix   `cmake --install` into a throw-away prefix;
#   package  `cpack -G DEB`: checks the package's name and control fields,
#            unpacks it with dpkg -x into a throw-away root and checks the
#            tree under its /usr.
#
#   install_test.sh prefix|package VERSION SOURCE_DIR BUILD_DIR
set -euo pipefail
mode=$1
version=$2
source_dir=$3
build=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

if [ "$mode" = prefix ]; then
  cmake --install "$build" --prefix "$work" >/dev/null
  exec "$(dirname "$0")/check_tree.sh" "$version" "$source_dir" "$work"
fi

(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) \
  || { cat "$work/cpack.log"; exit 1; }
package=$work/out/quillmere_${version}_amd64.deb
[ -f "$package" ] || { fail "no $(basename "$package"): $(ls "$work/out")"; exit 1; }

field() { dpkg-deb -f "$package" "$1"; }
[ "$(field Package)" = quillmere ] || fail "Package is $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version is $(field Version)"
[ "$(field Architecture)" = amd64 ] || fail "Architecture is $(field Architecture)"
depends=$(field Depends)
for library in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6svg6 libqt6printsupport6; do
  [[ ", $depends" == *", $library"[\ ,]* || ", $depends" == *", $library" ]] || fail "Depends lacks $library: $depends"
done
echo "$(basename "$package"): $(stat -c %s "$package") bytes; Depends: $depends"

mkdir "$work/root"
chmod 755 "$work/root"
dpkg -x "$package" "$work/root"
"$(dirname "$0")/check_tree.sh" "$version" "$source_dir" "$work/root/usr" || failures=$((failures + 1))
others=$(cd "$work/root" && find . -mindepth 1 -maxdepth 1 ! -name usr -printf '%P ')
[ -z "$others" ] || fail "the package holds more than /usr: $others"
exit $((failures > 0))
