#!/usr/bin/env bash
# Fails when a tracked C++ file is not as clang-format (.clang-format) would write it, and
# names the places. Changes nothing; `clang-format -i FILE` applies the format.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files -- '*.h' '*.cpp')
if [ ${#files[@]} -eq 0 ]; then
  exit 0
fi
clang-format --dry-run --Werror "${files[@]}"
