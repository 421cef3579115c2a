#!/usr/bin/env bash
# Runs a window test on a screen of its own: a fresh virtual X server of
# 1280x1024, with a window manager (openbox) when the first argument is
# --wm, and Qt's X11 platform.
#   under_x.sh [--wm] program [arguments...]
set -euo pipefail
wm=0
if [ "${1:-}" = --wm ]; then
  wm=1
  shift
fi
tools=(Xvfb)
if [ "$wm" = 1 ]; then tools+=(openbox); fi
for tool in "${tools[@]}"; do
  command -v "$tool" >/dev/null || { echo "under_x.sh: $tool is not installed (scripts/setup.sh installs it)" >&2; exit 1; }
done

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The server writes its display number once it accepts clients.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
for _ in $(seq 200); do
  [ -s "$work/display" ] && break
  sleep 0.05
done
if ! [ -s "$work/display" ]; then
  echo "under_x.sh: Xvfb did not start" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$(head -n1 "$work/display")"

if [ "$wm" = 1 ]; then
  # openbox runs the start-up command once it manages the screen.
  HOME="$work" openbox --sm-disable --startup "touch $work/wm-ready" >"$work/wm.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 200); do
    [ -e "$work/wm-ready" ] && break
    sleep 0.05
  done
  if ! [ -e "$work/wm-ready" ]; then
    echo "under_x.sh: the window manager did not start" >&2
    cat "$work/wm.log" >&2
    exit 1
  fi
fi

export QT_QPA_PLATFORM=xcb
status=0
"$@" || status=$?
exit "$status"
