#!/usr/bin/env bash
# Set-up, build the program (not the tests: scripts/test.sh builds those), and start it.
# Without a display there is no window to show: the bundled samples are converted on the
# command line instead.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh tessaly
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  results="$PWD/build/sample-results"
  mkdir -p "$results"
  echo "No display: converting the sample spreadsheets with 'tessaly convert'."
  status=0
  ./build/tessaly convert --out "$results" ./build/Samples "$@" || status=$?
  echo "Results: $results"
  exit "$status"
fi
exec ./build/tessaly "$@"
