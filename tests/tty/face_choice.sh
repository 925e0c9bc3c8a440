#!/usr/bin/env bash
# Which face starts: without a display and without a terminal the program says so and fails;
# --tty without a terminal fails the same way; --help names both options.
set -euo pipefail
bin=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
run() { env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM ZANDORIX_PREFIX="$work/prefix" "$bin" "$@" </dev/null >"$work/out" 2>"$work/err"; }

if run; then echo "started without a display or a terminal" >&2; exit 1; fi
grep -q "no display found" "$work/err" || { cat "$work/err" >&2; exit 1; }
grep -q "no terminal" "$work/err" || { cat "$work/err" >&2; exit 1; }
if run --tty; then echo "--tty started without a terminal" >&2; exit 1; fi
grep -q -- "--tty needs a terminal" "$work/err" || { cat "$work/err" >&2; exit 1; }
run --help
grep -q -- "--tty" "$work/out" && grep -q -- "--gui" "$work/out" || { cat "$work/out" >&2; exit 1; }
# Nothing was created by the runs that failed.
[ ! -e "$work/prefix" ] || { echo "a failed start wrote the prefix" >&2; exit 1; }
echo "face choice: ok"
