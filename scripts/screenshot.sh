#!/usr/bin/env bash
# Takes docs/main-window.png: the program under Xvfb with a few files, one directory entered and
# two files selected. With a window's name (search, protect) it takes docs/<name>-window.png of
# that window instead, opened from the main window on the Documents folder. Needs xvfb, xdotool,
# x11-apps and imagemagick.
set -euo pipefail
cd "$(dirname "$0")/.."
WINDOW="${1:-main}"
case "$WINDOW" in
  main|search|protect) ;;
  *) echo "usage: $0 [search|protect]" >&2; exit 2 ;;
esac
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DZX_TESTS=OFF -DZX_BENCH=OFF >/dev/null
cmake --build build-release --target zandorix -j"$(nproc)"
export ZX_BIN="$PWD/build-release/src/zandorix"
export WORK="$(mktemp -d)"
export WINDOW
mkdir -p "$WORK/home"
xvfb-run -s "-screen 0 1024x768x24" bash scripts/screenshot-inner.sh
cp "$WORK/screen.png" "docs/$WINDOW-window.png"
rm -rf "$WORK"
