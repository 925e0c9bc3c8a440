#!/usr/bin/env bash
# The terminal face for the docs: the program in tmux at 80 x 25 with a few files, a folder
# entered and two files selected; the capture with its colours and a picture rendered from it.
set -euo pipefail
cd "$(dirname "$0")/.."
# ZX_BIN names a program already built.
bin="${ZX_BIN:-}"
if [ -z "$bin" ]; then
  cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DZX_TESTS=OFF -DZX_BENCH=OFF >/dev/null
  cmake --build build-release --target zandorix -j"$(nproc)"
  bin="$PWD/build-release/src/zandorix"
fi
work=$(mktemp -d)
sock="zx-shot-$$"
trap 'tmux -L "$sock" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/home/Documents"
for i in 1 2 3 4 5 6; do head -c $((i * 1000)) /dev/zero >"$work/home/Documents/report$i.txt"; done
echo hi >"$work/home/notes.txt"
wait_for() {
  for _ in $(seq 300); do
    tmux -L "$sock" capture-pane -p | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  echo "timed out waiting for $1" >&2
  exit 1
}
tmux -L "$sock" -f /dev/null new-session -d -x 80 -y 25 \
  "cd '$work/home' && env -u DISPLAY -u WAYLAND_DISPLAY HOME='$work/home' TERM=xterm-256color ZANDORIX_PREFIX='$work/prefix' '$bin'; sleep 60"
wait_for "Zandorix V1.1"
wait_for "Documents"
# Into Documents with a double click, then two files picked.
at() { tmux -L "$sock" capture-pane -p | T="$1" awk '{ i = index($0, ENVIRON["T"]); if (i) { print i - 3, NR - 1; exit } }'; }
click() { tmux -L "$sock" send-keys -l $'\e[<0;'"$(($1 + 1));$(($2 + 1))M"$'\e[<0;'"$(($1 + 1));$(($2 + 1))m"; }
read -r x y < <(at "Documents")
click "$x" "$y"
click "$x" "$y"
wait_for "report1.txt"
read -r x y < <(at "report2.txt")
click "$x" "$y"
read -r x y < <(at "report4.txt")
click "$x" "$y"
wait_for "Parent"
sleep 0.5  # the clock label and the last frame
tmux -L "$sock" capture-pane -p -e >docs/main-window-tty.txt
python3 scripts/ansi-to-png.py docs/main-window-tty.txt docs/main-window-tty.png
echo "docs/main-window-tty.txt docs/main-window-tty.png"
