#!/usr/bin/env bash
# Installs what is missing, then configures and builds into build/: the targets named
# (`bash scripts/build.sh tessaly` builds the program and the files beside it only), or
# everything (the program, every test and benchmark) when none is named.
# TESSALY_CMAKE_ARGS adds options to the configuration, e.g. "-DTESSALY_WERROR=ON".
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo ${TESSALY_CMAKE_ARGS:-} >/dev/null
targets=()
for target in "$@"; do targets+=(--target "$target"); done
cmake --build build --parallel "$(nproc)" "${targets[@]}"
