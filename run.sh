#!/usr/bin/env bash
# Installs what is missing, builds Zandorix with its companion archiver and extractor, and
# starts it. With ZANDORIX_BUILD_ONLY=1 it stops after the build; ZX_JOBS limits the build jobs.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DZX_TESTS=OFF -DZX_BENCH=OFF >/dev/null
# Every target: the program finds pkzip and pkunzip beside it on its first run, and
# `cmake --install build-release` installs all of them.
cmake --build build-release -j"${ZX_JOBS:-$(nproc)}"
[ "${ZANDORIX_BUILD_ONLY:-}" = 1 ] && exit 0
exec build-release/src/zandorix "$@"
