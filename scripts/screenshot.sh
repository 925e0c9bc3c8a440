#!/usr/bin/env bash
# Takes docs/main-window.png: the program under Xvfb with a few files, one directory entered and
# two files selected. Needs xvfb, xdotool, x11-apps and imagemagick.
# With a window's name (zip, unzip), that window is opened from there and taken instead, as
# docs/<name>-window.png.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DZX_TESTS=OFF -DZX_BENCH=OFF >/dev/null
cmake --build build-release --target zandorix -j"$(nproc)"
export ZX_BIN="$PWD/build-release/src/zandorix"
export WORK="$(mktemp -d)"
export ZX_WINDOW="${1:-}"
case "$ZX_WINDOW" in
  "") out=docs/main-window.png ;;
  zip | unzip) out="docs/$ZX_WINDOW-window.png" ;;
  *) echo "usage: $0 [zip|unzip]" >&2; exit 2 ;;
esac
mkdir -p "$WORK/home"
xvfb-run -a -s "-screen 0 1024x768x24" bash scripts/screenshot-inner.sh
cp "$WORK/screen.png" "$out"
rm -rf "$WORK"
