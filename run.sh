#!/usr/bin/env bash
# Installs what is missing, builds Zandorix and starts it.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DZX_TESTS=OFF -DZX_BENCH=OFF >/dev/null
cmake --build build-release --target zandorix -j"$(nproc)"
exec build-release/src/zandorix "$@"
