#!/usr/bin/env bash
# The terminal face end to end in a real terminal (tmux): start, copy a file with the keys and
# the mouse as a user would, quit. Every wait is for something to appear, never a fixed time.
set -euo pipefail
bin=$1
work=$(mktemp -d)
sock="zx-tty-$$"
cleanup() {
  tmux -L "$sock" kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Polls for a condition for up to 30 s.
wait_for() {
  local what=$1
  shift
  for _ in $(seq 300); do
    if "$@"; then return 0; fi
    sleep 0.1
  done
  echo "timed out waiting for $what; the screen:" >&2
  tmux -L "$sock" capture-pane -p >&2 || true
  exit 1
}
screen_has() { tmux -L "$sock" capture-pane -p | grep -qF -- "$1"; }
# The column and row (0-based) where text first shows; the window's rows start with the border,
# three bytes for one cell.
where() {
  local at
  at=$(tmux -L "$sock" capture-pane -p | T="$1" awk '{ i = index($0, ENVIRON["T"]); if (i) { print i - (NR > 1 ? 3 : 1), NR - 1; exit } }')
  [ -n "$at" ] || { echo "not on screen: $1" >&2; exit 1; }
  echo "$at"
}
click() {
  # SGR mouse report: press and release of the left button.
  tmux -L "$sock" send-keys -l $'\e[<0;'"$(($1 + 1));$(($2 + 1))M"$'\e[<0;'"$(($1 + 1));$(($2 + 1))m"
}

prefix="$work/prefix"
mkdir -p "$prefix/drive_c/SRC" "$prefix/drive_c/DST"
printf 'one file\n' >"$prefix/drive_c/SRC/copied.txt"
# No outside program may start from the test.
printf 'NOTEPAD =\nWRITE =\nPIFEDIT =\nWINHELP =\nCOMMAND =\nDOSPRMPT =\nSOUND =\nMEDIA =\nPKZIP =\nPKUNZIP =\nTTYEDIT =\nTTYSHELL =\nPATH = C:\\\n' >"$prefix/programs"

tmux -L "$sock" -f /dev/null new-session -d -x 80 -y 25 \
  "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM TERM=xterm-256color ZANDORIX_PREFIX='$prefix' '$bin'; echo \$? >'$work/exit-status'; sleep 60"
wait_for "the main window" screen_has "Zandorix V1.1"
wait_for "the path boxes" screen_has ':\   '

# Each pane is sent to its folder through its path box: click it, type the path, Enter.
# The path boxes: the line with the two paths at its left and right.
read -r lx rx py < <(tmux -L "$sock" capture-pane -p | awk '/Exit/ && /:\\/ {
  a = index($0, ":\\"); b = index(substr($0, a + 2), ":\\") + a + 1; print a - 4, b - 4, NR - 1; exit }')
click "$lx" "$py"
tmux -L "$sock" send-keys End BSpace BSpace BSpace 'C:\SRC' Enter
wait_for "the source folder" screen_has 'C:\SRC'
click "$rx" "$py"
tmux -L "$sock" send-keys End BSpace BSpace BSpace 'C:\DST' Enter
wait_for "the target folder" screen_has 'C:\DST'

read -r fx fy < <(where 'copied.txt')
click "$fx" "$fy"
tmux -L "$sock" send-keys M-c
wait_for "the copy" test -f "$prefix/drive_c/DST/copied.txt"
cmp "$prefix/drive_c/SRC/copied.txt" "$prefix/drive_c/DST/copied.txt"
wait_for "the copy in the right pane" eval '[ "$(tmux -L "$sock" capture-pane -p | grep -o copied.txt | wc -l)" -ge 2 ]'

# The terminal grows: the window is drawn again at the new size at once.
tmux -L "$sock" resize-window -x 100 -y 30
wait_for "the larger window" eval '[ "$(tmux -L "$sock" capture-pane -p | sed -n 30p | cut -c1-3)" = "╚" ] &&
  tmux -L "$sock" capture-pane -p | sed -n 30p | grep -q "╝$"'
[ "$(tmux -L "$sock" capture-pane -p | sed -n 30p | wc -m)" -ge 100 ]

# Alt+E is shared by Edit and Exit: the second press reaches Exit; Enter, then Enter again on
# the confirmation's Exit.
tmux -L "$sock" send-keys M-e M-e Enter
wait_for "the exit confirmation" screen_has "Iconize"
tmux -L "$sock" send-keys Enter
wait_for "the program to end" test -f "$work/exit-status"
[ "$(cat "$work/exit-status")" = 0 ]
echo "start, copy and quit in tmux: ok"
