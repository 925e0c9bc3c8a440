#!/bin/bash
# Runs inside Xvfb for screenshot.sh.
export ZANDORIX_PREFIX="$WORK"/prefix
export HOME="$WORK"/home
mkdir -p $HOME/Documents $HOME/Pictures $HOME/Projects/zandorix; echo hi > $HOME/notes.txt; echo x > $HOME/readme.me
for i in 1 2 3 4 5 6; do head -c $((i*1000)) /dev/zero > $HOME/Documents/report$i.txt; done
cd $HOME
"$ZX_BIN" &
PID=$!
sleep 2
# Open Documents in the left pane, then pick two files.
xdotool mousemove 300 188 click --repeat 2 --delay 80 1
sleep 0.5
xdotool mousemove 300 214 click 1
sleep 0.2
xdotool mousemove 300 240 click 1
sleep 0.5
xdotool mousemove 300 240
sleep 0.3
if [ -n "$ZX_WINDOW" ]; then
  # The window's button in the command column, then the window itself.
  case "$ZX_WINDOW" in
    zip) xdotool mousemove 520 402 click 1; caption=Zip ;;
    unzip) xdotool mousemove 520 418 click 1; caption=Unzip ;;
  esac
  sleep 1
  id=$(xdotool search --name "^$caption\$" | head -1)
  xwd -id "$id" -silent | convert xwd:- "$WORK"/screen.png
else
  xwd -root -silent | convert xwd:- -crop 640x460+192+154 "$WORK"/screen.png
fi
kill $PID
