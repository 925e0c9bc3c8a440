#!/bin/bash
# Runs inside Xvfb for screenshot.sh; $SHOT names the window to take.
export ZANDORIX_PREFIX="$WORK"/prefix
export HOME="$WORK"/home
mkdir -p $HOME/Documents $HOME/Pictures $HOME/Projects/zandorix; echo hi > $HOME/notes.txt; echo x > $HOME/readme.me
for i in 1 2 3 4 5 6; do head -c $((i*1000)) /dev/zero > $HOME/Documents/report$i.txt; done
[ "$SHOT" != main ] && printf 'report1.txt First quarter, sales by region\r\nreport2.txt Second quarter, with the new branch\r\n"old notes.txt" Kept for the record\r\n' > $HOME/Documents/Descript.ION
touch -d '2024-03-05 14:07:09' $HOME/Documents/report1.txt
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
# The window of a caption: its id and geometry (X, Y, WIDTH, HEIGHT).
window() {
  WID=$(xdotool search --name "^$1\$" | head -1)
  eval "$(xdotool getwindowgeometry --shell "$WID")"
}
case "$SHOT" in
  main)
    xwd -root -silent | convert xwd:- -crop 640x460+192+154 "$WORK"/screen.png
    ;;
  fileinfo | calender)
    xdotool key alt+f
    sleep 1
    window Fileinfo
    # The first file, then one step along the description file.
    xdotool mousemove $((X + 40)) $((Y + 36)) click 1
    sleep 0.3
    xdotool mousemove $((X + 461)) $((Y + 236)) click 1
    sleep 0.5
    if [ "$SHOT" = calender ]; then
      xdotool key alt+d
      sleep 1
      window Calender
    fi
    xdotool mousemove 5 5
    sleep 0.3
    xwd -id "$WID" -silent | convert xwd:- "$WORK"/screen.png
    ;;
esac
kill $PID
