#!/bin/bash
# Runs inside Xvfb for screenshot.sh.
export ZANDORIX_PREFIX="$WORK"/prefix
export HOME="$WORK"/home
# No desktop session is reachable from here: Quit Windows asks nobody.
export DBUS_SESSION_BUS_ADDRESS=unix:path="$WORK"/no-bus
mkdir -p $HOME/Documents $HOME/Pictures $HOME/Projects/zandorix; echo hi > $HOME/notes.txt; echo x > $HOME/readme.me
for i in 1 2 3 4 5 6; do head -c $((i*1000)) /dev/zero > $HOME/Documents/report$i.txt; done
if [ "$ZX_WINDOW" = search ]; then mkdir -p $HOME/Documents/Letters; echo dear > $HOME/Documents/Letters/letter1.txt; fi
if [ "$ZX_WINDOW" = ziplist ]; then
  python3 -c 'import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    for n in ("readme.txt", "src/main.c", "src/util.c", "docs/manual.txt"): z.writestr(n, "x" * 100)' \
    $HOME/Documents/archive.zip
fi
if [ "$ZX_WINDOW" = fileinfo ] || [ "$ZX_WINDOW" = calender ]; then
  printf 'report1.txt First quarter, sales by region\r\nreport2.txt Second quarter, with the new branch\r\n"old notes.txt" Kept for the record\r\n' > $HOME/Documents/Descript.ION
  touch -d '2024-03-05 14:07:09' $HOME/Documents/report1.txt
fi
cd $HOME
"$ZX_BIN" &
PID=$!
sleep 2
if [ "$ZX_WINDOW" = search ] || [ "$ZX_WINDOW" = protect ]; then
  # Documents selected in the left pane.
  xdotool mousemove 300 188 click 1
  sleep 0.5
else
  # Open Documents in the left pane, then pick two files.
  xdotool mousemove 300 188 click --repeat 2 --delay 80 1
  sleep 0.5
  xdotool mousemove 300 214 click 1
  sleep 0.2
  xdotool mousemove 300 240 click 1
  sleep 0.5
  xdotool mousemove 300 240
  sleep 0.3
fi
# One of the small buttons at the bottom right of the main window, and the window it opens.
shoot_window() {  # button-y, window-title
  xdotool mousemove 759 "$1" click 1
  sleep 1
  local wid
  wid=$(xdotool search --name "$2" | tail -1)
  echo "$wid"
}
case "$ZX_WINDOW" in
  config)
    WID=$(shoot_window 557 "Zandorix config")
    eval "$(xdotool getwindowgeometry --shell "$WID")"
    # Select the left start-directory field (red; the other turns yellow).
    xdotool mousemove $((X + 100)) $((Y + 202)) click 1
    sleep 0.5
    xdotool mousemove $((X + 300)) $((Y + 20))
    sleep 0.3
    xwd -id "$WID" -silent | convert xwd:- "$WORK"/screen.png ;;
  chooser)
    WID=$(shoot_window 557 "Zandorix config")
    eval "$(xdotool getwindowgeometry --shell "$WID")"
    # Select the left start-directory field, then double-click it: the chooser opens.
    xdotool mousemove $((X + 100)) $((Y + 202)) click 1
    sleep 0.5
    xdotool click --repeat 2 --delay 80 1
    sleep 1
    WID=$(xdotool search --name "Startup Dir" | tail -1)
    xwd -id "$WID" -silent | convert xwd:- "$WORK"/screen.png ;;
  sysinfo)
    WID=$(shoot_window 573 "Zandorix Sysinfo")
    xwd -id "$WID" -silent | convert xwd:- "$WORK"/screen.png ;;
  quitwin)
    # Quit Windows has the main window's caption: the newer window of that name is it.
    WID=$(shoot_window 589 "^Zandorix V1.1$")
    xwd -id "$WID" -silent | convert xwd:- "$WORK"/screen.png ;;
  fileinfo | calender)
    # "&File Info" by its key, the first file, then one step along the description file.
    xdotool key alt+f
    sleep 1
    WID=$(xdotool search --name "^Fileinfo\$" | tail -1)
    eval "$(xdotool getwindowgeometry --shell "$WID")"
    xdotool mousemove $((X + 40)) $((Y + 36)) click 1
    sleep 0.3
    xdotool mousemove $((X + 461)) $((Y + 236)) click 1
    sleep 0.5
    if [ "$ZX_WINDOW" = calender ]; then
      xdotool key alt+d
      sleep 1
      WID=$(xdotool search --name "^Calender\$" | tail -1)
    fi
    xdotool mousemove 5 5
    sleep 0.3
    xwd -id "$WID" -silent | convert xwd:- "$WORK"/screen.png ;;
  zip | unzip)
    # "&Zip" or "&Unzip" in the command column, with the two files selected.
    if [ "$ZX_WINDOW" = zip ]; then xdotool mousemove 520 402 click 1; else xdotool mousemove 520 418 click 1; fi
    sleep 1
    WID=$(xdotool search --name "^${ZX_WINDOW^}\$" | tail -1)
    xwd -id "$WID" -silent | convert xwd:- "$WORK"/screen.png ;;
  search)
    # "&Search" by its key, the window's own "&Search", then the first result.
    xdotool key alt+s
    sleep 1
    WID=$(xdotool search --name "^Search\$" | tail -1)
    eval "$(xdotool getwindowgeometry --shell "$WID")"
    xdotool mousemove $((X + 308)) $((Y + 44)) click 1
    sleep 1
    xdotool mousemove $((X + 100)) $((Y + 70)) click 1
    sleep 0.5
    xdotool mousemove 5 5
    sleep 0.3
    xwd -id "$WID" -silent | convert xwd:- "$WORK"/screen.png ;;
  getsize | makedir | exit)
    # "&GetSize" on the two files, "&Make Dir", or "&Exit" in the command column.
    case "$ZX_WINDOW" in
      getsize) xdotool mousemove 520 322 click 1; title="^Getsize\$" ;;
      makedir) xdotool mousemove 520 306 click 1; title="^Make Directory\$" ;;
      exit) xdotool mousemove 520 478 click 1; title="^Zandorix V1.1\$" ;;
    esac
    sleep 1
    WID=$(xdotool search --name "$title" | tail -1)
    xdotool mousemove 5 5
    sleep 0.3
    xwd -id "$WID" -silent | convert xwd:- "$WORK"/screen.png ;;
  ziplist)
    # The archive is the first file of Documents (the row under "Parent .."): a double-click
    # lists its contents.
    xdotool mousemove 300 201 click --repeat 2 --delay 80 1
    sleep 1
    WID=$(xdotool search --name "^ZipList\$" | tail -1)
    xwd -id "$WID" -silent | convert xwd:- "$WORK"/screen.png ;;
  protect)
    # "&Protect" by its key, then "&Read Only" ticked.
    xdotool key alt+p
    sleep 1
    WID=$(xdotool search --name "^Protect\$" | tail -1)
    eval "$(xdotool getwindowgeometry --shell "$WID")"
    xdotool mousemove $((X + 110)) $((Y + 44)) click 1
    sleep 0.5
    xdotool mousemove 5 5
    sleep 0.3
    xwd -id "$WID" -silent | convert xwd:- "$WORK"/screen.png ;;
  *)
    xwd -root -silent | convert xwd:- -crop 640x460+192+154 "$WORK"/screen.png ;;
esac
kill $PID
