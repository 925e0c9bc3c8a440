#!/bin/sh
# The program's command line: what it takes, and that anything else is a usage error with the
# usage line (never handed on to the toolkit). $1 is the program.
set -u
prog=$1
fail=0
check() { [ "$1" = "$2" ] || { echo "$3: got '$1', want '$2'"; fail=1; }; }
for h in -h --help; do
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$prog" "$h"); rc=$?
  check "$rc" 0 "$h status"
  check "$(printf '%s\n' "$out" | head -n 1)" "Usage: zandorix [--tty | --gui] [-h | --help | --version | --list-drives]" "$h usage"
  printf '%s\n' "$out" | grep -q -- '-h, --help' || { echo "$h does not list -h"; fail=1; }
done
check "$("$prog" --version)" "zandorix 1.1" "--version"
for bad in --bogus -platform -x stray; do
  err=$(env -u DISPLAY -u WAYLAND_DISPLAY "$prog" "$bad" offscreen 2>&1 >/dev/null); rc=$?
  check "$rc" 2 "$bad status"
  check "$err" "zandorix: unknown option '$bad'
Usage: zandorix [--tty | --gui] [-h | --help | --version | --list-drives]" "$bad message"
done
exit $fail
