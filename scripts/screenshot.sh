#!/usr/bin/env bash
# Takes docs/main-window.png: the program under Xvfb with a few files, one directory entered and
# two files selected. With a window's name it takes that window instead, opened from the main
# window: config (docs/config-window.png), chooser (docs/chooser-window.png, its start-directory
# chooser), sysinfo (docs/sysinfo-window.png), quitwin (docs/quitwin-window.png), fileinfo (docs/fileinfo-window.png, File Info on the two files) or
# calender (docs/calender-window.png, its Set date), zip (docs/zip-window.png), unzip
# (docs/unzip-window.png), search (docs/search-window.png, a search of Documents) or protect
# (docs/protect-window.png), getsize, makedir, exit (the exit confirmation) or ziplist (an
# archive's contents); "all" takes every one of them. Needs xvfb, openbox, xdotool, x11-apps and
# imagemagick, which `scripts/deps.sh --with-display` installs. "tty" takes the terminal face
# instead, in tmux at 80 x 25: docs/main-window-tty.txt (the capture with its colours) and
# docs/main-window-tty.png (rendered from it); needs tmux and imagemagick, no display.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh --with-display
windows="config chooser sysinfo quitwin fileinfo calender zip unzip search protect getsize makedir exit ziplist"
case "${1:-}" in
  "") out=docs/main-window.png ;;
  tty) exec scripts/screenshot-tty.sh ;;
  all) "$0" && for w in $windows tty; do "$0" "$w"; done; exit ;;
  *)
    if [[ " $windows " != *" $1 "* ]]; then
      echo "usage: $0 [all | $(tr ' ' '|' <<<"$windows")]" >&2
      exit 2
    fi
    out="docs/$1-window.png" ;;
esac
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DZX_TESTS=OFF -DZX_BENCH=OFF >/dev/null
cmake --build build-release --target zandorix -j"$(nproc)"
export ZX_BIN="$PWD/build-release/src/zandorix"
export ZX_WINDOW="${1:-}"
export WORK="$(mktemp -d)"
mkdir -p "$WORK/home"
xvfb-run -a -s "-screen 0 1024x768x24" bash scripts/screenshot-inner.sh
cp "$WORK/screen.png" "$out"
rm -rf "$WORK"
