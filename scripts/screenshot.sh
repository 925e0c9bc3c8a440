#!/usr/bin/env bash
# Takes a screenshot of the program under Xvfb with a few files, one directory entered and two
# files selected. Needs xvfb, xdotool, x11-apps and imagemagick.
#   scripts/screenshot.sh            docs/main-window.png
#   scripts/screenshot.sh fileinfo   docs/fileinfo-window.png (File Info on the two files)
#   scripts/screenshot.sh calender   docs/calender-window.png (its Set date)
set -euo pipefail
cd "$(dirname "$0")/.."
export SHOT="${1:-main}"
case "$SHOT" in
  main | fileinfo | calender) ;;
  *) echo "usage: $0 [main|fileinfo|calender]" >&2; exit 2 ;;
esac
jobs=$(nproc); [ "$jobs" -gt 6 ] && jobs=6
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DZX_TESTS=OFF -DZX_BENCH=OFF >/dev/null
cmake --build build-release --target zandorix -j"$jobs"
export ZX_BIN="$PWD/build-release/src/zandorix"
export WORK="$(mktemp -d)"
mkdir -p "$WORK/home"
xvfb-run -s "-screen 0 1024x768x24" bash scripts/screenshot-inner.sh
cp "$WORK/screen.png" "docs/$SHOT-window.png"
rm -rf "$WORK"
