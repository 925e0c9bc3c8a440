#!/usr/bin/env bash
# Installs what is missing, builds Zandorix with AddressSanitizer and UndefinedBehaviorSanitizer,
# and runs every test (the Qt front end's tests run offscreen).
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
# ZX_WERROR=ON (as CI sets it) turns compiler warnings into errors.
cmake -S . -B build -DCMAKE_BUILD_TYPE=Debug -DZX_SANITIZE=ON -DZX_BENCH=ON -DZX_WERROR="${ZX_WERROR:-OFF}" >/dev/null
cmake --build build -j"$(nproc)"
export QT_QPA_PLATFORM=offscreen
# Test trees live beside the build: attributes need a file system with extended attributes,
# which a tmpfs /tmp may not offer.
export TMPDIR="$PWD/build/test-tmp"
mkdir -p "$TMPDIR"
# A small quarantine: the deepest tree tests (10,000 levels) would otherwise hold gigabytes of
# freed memory each, and several suites run side by side must fit in memory.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:quarantine_size_mb=16
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build --output-on-failure -j"$(nproc)"
