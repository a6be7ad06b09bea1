#!/usr/bin/env bash
# Measures how fast the program starts, with farm-bench (whole processes, medians):
#
#   version  "tessaly --version" against "curl --version" (goal: <= 15 ms);
#   server   one small file through "tessaly convert --server" to a warm server on a
#            private socket, against the same request from curl (goal: <= 40 ms);
#   libs     how many libraries each of these maps (LD_DEBUG=files), dlopen'd ones too.
#
#   bench/run-start-bench.sh
#
# Environment: BUILD_DIR (default build), BENCH_DIR (default $BUILD_DIR/bench-work), RUNS
# (default 20). Needs curl and farm-bench. Run it on an otherwise idle machine: the figures
# are wall times.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR=${BUILD_DIR:-build}
BENCH_DIR=${BENCH_DIR:-$BUILD_DIR/bench-work}
RUNS=${RUNS:-20}
for tool in curl farm-bench; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing" >&2; exit 2; }
done

source bench/common.sh
bench_setup

work=$BENCH_DIR/start
rm -rf "$work" && mkdir -p "$work/out" "$work/curl"
export TESSALY_OFFICE_PROFILES=$BENCH_DIR/profiles-start
socket=$work/service.sock
server_pid=
stop_server() {
  if [ -n "$server_pid" ]; then
    kill -TERM "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
}
trap stop_server EXIT
TMPDIR=$work "$TESSALY" serve --socket "$socket" --jobs 1 >"$work/service.log" 2>&1 &
server_pid=$!
for ((tries = 0; tries < 1200; tries++)); do
  curl -s --unix-socket "$socket" http://localhost/health 2>/dev/null |
    grep -q '"offices_up":[1-9]' && break
  sleep 0.1
done
# The office's first document costs more than the next ones; neither side pays that.
"$TESSALY" convert --quiet --server="$socket" --out "$work/out" "$single" >/dev/null 2>&1 ||
  { echo "bench: the server does not convert; see $work/service.log" >&2; exit 1; }

# farm-bench's first line (date, cores), then the wall and processor figures.
wall() { grep -E '^(A|B) (wall|cpu) s|^A/B (wall|cpu)|^A exit|^B exit|^farm-bench'; }
libraries() {
  local record=$work/loader
  LD_DEBUG=files LD_DEBUG_OUTPUT=$record "$@" >/dev/null 2>&1 || true
  cat "$record".* | grep -c 'generating link map'
  rm -f "$record".*
}

echo "== tessaly --version (A) against curl --version (B), $RUNS runs"
farm-bench -n "$RUNS" --vs "curl --version" -- "$TESSALY" --version | wall
echo "== one small file: tessaly convert --server (A) against curl on the socket (B), $RUNS runs"
farm-bench -n "$RUNS" --vs "curl -sf --unix-socket $socket --data-binary @$single -o $work/curl/small-001.html http://localhost/convert?name=small-001.ods" \
  -- "$TESSALY" convert --quiet --server="$socket" --out "$work/out" "$single" | wall
echo "== libraries mapped"
echo "tessaly --version: $(libraries "$TESSALY" --version)"
echo "tessaly convert --server (one file): $(libraries "$TESSALY" convert --quiet --server="$socket" --out "$work/out" "$single")"
echo "curl --version: $(libraries curl --version)"
