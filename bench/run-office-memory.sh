#!/usr/bin/env bash
# The offices' memory over a long run of a warm "tessaly serve --jobs 2": the resident size of
# all its offices (the spare included) after every STEP documents, and which offices served,
# so that restarts by need show as new process ids.
#
#   bench/run-office-memory.sh [DOCUMENTS] [KIND]   (default: 500 small; KIND small or mid)
#
# Environment: BUILD_DIR (default build), BENCH_DIR (default $BUILD_DIR/bench-work), STEP
# (default 50). Needs curl.
set -euo pipefail
cd "$(dirname "$0")/.."

documents=${1:-500}
kind=${2:-small}
STEP=${STEP:-50}
BUILD_DIR=${BUILD_DIR:-build}
BENCH_DIR=${BENCH_DIR:-$BUILD_DIR/bench-work}
command -v curl >/dev/null || { echo "bench: curl is missing (Debian package \"curl\")" >&2; exit 2; }
source bench/common.sh
bench_setup
files=("$corpus/$kind"/*.ods)

profiles=$BENCH_DIR/profiles-memory
export TESSALY_OFFICE_PROFILES=$profiles
socket=$BENCH_DIR/memory.sock
TMPDIR=$BENCH_DIR "$TESSALY" serve --socket "$socket" --jobs 2 --queue 200 \
  >"$BENCH_DIR/memory.log" 2>&1 &
server_pid=$!
trap 'kill -TERM "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true' EXIT
for ((tries = 0; tries < 600; tries++)); do
  curl -s --unix-socket "$socket" http://localhost/health 2>/dev/null |
    grep -q '"offices_up":3' && break
  sleep 0.1
done

# The offices: processes whose command line names our profile folder.
offices() { pgrep -f -- "$profiles" || true; }
offices_mb() {
  local total=0 pid kib
  for pid in $(offices); do
    kib=$(awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status" 2>/dev/null || echo 0)
    total=$((total + ${kib:-0}))
  done
  echo $((total / 1024))
}

echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "documents  offices_MB  office_pids"
seen=""
start=$EPOCHREALTIME
sent=0
while [ "$sent" -lt "$documents" ]; do
  config=$BENCH_DIR/memory-requests.curl
  : >"$config"
  for ((i = 0; i < STEP && sent < documents; i++, sent++)); do
    file=${files[$((sent % ${#files[@]}))]}
    [ -s "$config" ] && echo next >>"$config"
    printf 'unix-socket = "%s"\nurl = "http://localhost/convert?name=%s"\ndata-binary = "@%s"\noutput = "/dev/null"\nfail\n' \
      "$socket" "$(basename "$file")" "$file" >>"$config"
  done
  curl --silent --parallel --parallel-max 4 --config "$config" 2>/dev/null ||
    echo "bench: a request failed" >&2
  pids=$(offices | tr '\n' ' ')
  seen="$seen $pids"
  echo "$sent  $(offices_mb)  $pids"
done
awk -v a="$start" -v b="$EPOCHREALTIME" -v n="$documents" \
  'BEGIN { printf "%d documents in %.1f s (%.1f ms each)\n", n, b - a, (b - a) * 1000 / n }'
echo "offices seen: $(echo "$seen" | tr ' ' '\n' | sort -u | grep -c .)"
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
