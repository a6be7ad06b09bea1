#!/usr/bin/env bash
# Set-up, build, and run the whole test suite. Tests that need windows start their own
# private X server; tests of the office start their own LibreOffice. Then the format check;
# in CI (CI=true) or with TESSALY_CI_SANITIZE=1 the logic tests once more under the address
# and undefined-behaviour sanitizers (in build-asan/); as root with CI=true the Debian
# package is built, installed, tried and removed (scripts/package-test.sh), and the image,
# the Kubernetes files and the load balancer example are tried with podman
# (scripts/container-test.sh, 4-5 minutes).
set -euo pipefail
cd "$(dirname "$0")/.."
TESSALY_CMAKE_ARGS="-DTESSALY_WERROR=ON" bash scripts/build.sh
status=0
(cd build && ctest --output-on-failure --timeout 900 --parallel 2 "$@") || status=1
bash scripts/check-format.sh || { echo "check-format: files differ from .clang-format" >&2; status=1; }

if [ "${TESSALY_CI_SANITIZE:-0}" = 1 ] || [ "${CI:-}" = true ]; then
  # Only the tests of the window-free logic (ctest label "logic"): no office, no display,
  # cheap to build. They read the files beside the program from the normal build.
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSALY_WERROR=ON \
    -DTESSALY_SANITIZE=ON >/dev/null
  cmake --build build-asan --parallel "$(nproc)" --target tessaly_logic_tests
  (cd build-asan && TESSALY_BUILD_DIR="$PWD/../build" ctest -L logic --output-on-failure \
    --timeout 900 --parallel 2) || status=1
fi
# The package installed and removed for real; only where that is allowed (see the script).
bash scripts/package-test.sh || status=1
bash scripts/container-test.sh || status=1
exit $status
