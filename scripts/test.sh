#!/usr/bin/env bash
# Set-up, build, and run the whole test suite. Tests that need windows start their own
# private X server; tests of the office start their own LibreOffice. As root with CI=true
# the Debian package is then built, installed, tried and removed (scripts/package-test.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
TESSALY_CMAKE_ARGS="-DTESSALY_WERROR=ON" bash scripts/build.sh
(cd build && ctest --output-on-failure --timeout 900 --parallel 2 "$@")
# The package installed and removed for real; only where that is allowed (see the script).
bash scripts/package-test.sh
