#!/bin/bash
# Runs inside Xvfb for screenshot.sh.
export ZANDORIX_PREFIX="$WORK"/prefix
export HOME="$WORK"/home
mkdir -p $HOME/Documents $HOME/Pictures $HOME/Projects/zandorix; echo hi > $HOME/notes.txt; echo x > $HOME/readme.me
for i in 1 2 3 4 5 6; do head -c $((i*1000)) /dev/zero > $HOME/Documents/report$i.txt; done
if [ "${WINDOW:-main}" = search ]; then mkdir -p $HOME/Documents/Letters; echo dear > $HOME/Documents/Letters/letter1.txt; fi
cd $HOME
"$ZX_BIN" &
PID=$!
sleep 2
# A tool window: select Documents, open the window from its button, use it a little, and take
# the window alone.
tool_window() {
  local button_y=$1 title=$2
  xdotool mousemove 300 188 click 1
  sleep 0.3
  xdotool mousemove 511 "$button_y" click 1
  sleep 1
  WID=$(xdotool search --name "^$title\$" | head -1)
  eval "$(xdotool getwindowgeometry --shell "$WID")"
}
case "${WINDOW:-main}" in
  search)
    tool_window 357 Search
    # "&Search", then the first result.
    xdotool mousemove $((X + 308)) $((Y + 44)) click 1
    sleep 1
    xdotool mousemove $((X + 100)) $((Y + 70)) click 1
    sleep 0.5
    xwd -root -silent | convert xwd:- -crop "${WIDTH}x${HEIGHT}+$X+$Y" "$WORK"/screen.png
    ;;
  protect)
    tool_window 373 Protect
    # "&Read Only" ticked.
    xdotool mousemove $((X + 110)) $((Y + 44)) click 1
    sleep 0.5
    xwd -root -silent | convert xwd:- -crop "${WIDTH}x${HEIGHT}+$X+$Y" "$WORK"/screen.png
    ;;
  *)
    # Open Documents in the left pane, then pick two files.
    xdotool mousemove 300 188 click --repeat 2 --delay 80 1
    sleep 0.5
    xdotool mousemove 300 214 click 1
    sleep 0.2
    xdotool mousemove 300 240 click 1
    sleep 0.5
    xdotool mousemove 300 240
    sleep 0.3
    xwd -root -silent | convert xwd:- -crop 640x460+192+154 "$WORK"/screen.png
    ;;
esac
kill $PID
