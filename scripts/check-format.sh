#!/usr/bin/env bash
# Fails when a C++ file of the tree is not in the house style (.clang-format): run
# `scripts/check-format.sh --fix` to put it right.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
if [ "${1:-}" = "--fix" ]; then
  clang-format -i "${files[@]}"
else
  clang-format --dry-run -Werror "${files[@]}"
fi
