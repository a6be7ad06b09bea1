#!/usr/bin/env bash
# Measures "tessaly serve" against the command line on the same files, sides taken in turns
# and every figure the median of its runs:
#
#   single  one small file: a cold "tessaly convert FILE" against the same file through
#           "tessaly convert --server" and through "curl --unix-socket" to a running server
#           (goal: each at most 1/3 of the cold command);
#   batch   120 small files as concurrent requests (CONCURRENT at a time, default 8, from one
#           curl, as a client with a few connections sends them) to a server with 2 offices, against
#           "tessaly convert --jobs 2" on the same files (goal: 1.3x its throughput); besides,
#           the command on the same files twice (the second 120 take what its offices take
#           once warm: the bound of any warm service here) and the processor time a request
#           costs the offices, the server and the client;
#   memory  the server's own resident memory while idle, offices not counted (goal: <= 30 MB),
#           after its start and again after the batch;
#   load    600 requests (the 120 small files five times) at 8 and at 32 at once, each
#           without and with 1,000 idle TCP connections held open: requests a second, p50
#           and p95 of a request's time, every answer's status, and the server's resident
#           memory before, at its highest under the load, and after (goal with the idle
#           connections: <= 60 MB, and the same speed as without them).
#
#   long    2,400 small files (the corpus's 200 twelve times, under names of their own)
#           through "tessaly convert --server SOCKET --jobs 4" against 120 of them the same
#           way, restarts of the offices included: the time per document of both, and the
#           restarts the server counted (goal: the long batch no slower per document);
#
#   bench/run-service-bench.sh [single|batch|memory|load|long ...]   (default: the first four)
#
# Environment: BUILD_DIR (default build), BENCH_DIR (default $BUILD_DIR/bench-work),
# REPEAT (default 7 for single, 3 for batch), CONCURRENT (default 8). Needs curl. Run it on an otherwise idle
# machine: the figures are wall times. The server is started with --client-timeout 600, so
# that the idle connections stay for the whole load.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR=${BUILD_DIR:-build}
BENCH_DIR=${BENCH_DIR:-$BUILD_DIR/bench-work}
parts=("$@")
[ ${#parts[@]} -eq 0 ] && parts=(single batch memory load)
command -v curl >/dev/null || { echo "bench: curl is missing (Debian package \"curl\")" >&2; exit 2; }

source bench/common.sh
bench_setup
batch=$BENCH_DIR/service-batch
rm -rf "$batch" && mkdir -p "$batch"
small_files=("$corpus"/small/*.ods)
cp -t "$batch" "${small_files[@]:0:120}"

# The offices' profiles are made before any timing; the first start on a new profile
# spends seconds that neither side pays again.
export TESSALY_OFFICE_PROFILES=$BENCH_DIR/profiles-tessaly
out=$BENCH_DIR/service-out
rm -rf "$out" && mkdir -p "$out"
# Three: the server's two offices, and the cold command's beside them.
"$TESSALY" convert --no-server --quiet --jobs 3 --out "$out" "$batch/small-001.ods" "$batch/small-002.ods" \
  "$batch/small-003.ods" >/dev/null 2>&1

socket=$BENCH_DIR/service.sock
server_log=$BENCH_DIR/service.log
server_pid=
stop_server() {
  if [ -n "$server_pid" ]; then
    kill -TERM "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
    server_pid=
  fi
}
trap stop_server EXIT
# A server with 2 warm offices (and its started spare) and room for every file of the batch in
# its queue.
start_server() {
  TMPDIR=$BENCH_DIR "$TESSALY" serve --socket "$socket" --jobs 2 --queue 120 \
    --listen 127.0.0.1:0 --client-timeout 600 >"$server_log" 2>&1 &
  server_pid=$!
  local tries
  for ((tries = 0; tries < 600; tries++)); do
    if curl -s --unix-socket "$socket" http://localhost/health 2>/dev/null |
        grep -q '"offices_up":3'; then
      port=$(sed -n 's|.*listening on http://127.0.0.1:\([0-9]*\).*|\1|p' "$server_log" | head -1)
      return 0
    fi
    sleep 0.1
  done
  echo "bench: the server did not get its offices up; see $server_log" >&2
  exit 1
}

seconds() {  # runs the command, prints its wall time in seconds
  local start=$EPOCHREALTIME
  "$@" >/dev/null 2>&1 || true
  awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.3f", b - a }'
}
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
rss_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }
# Its share of pages it maps together with others (the offices map the same libraries).
pss_kib() { awk '/^Pss:/ { print $2 }' "/proc/$1/smaps_rollup"; }

convert_cold() { "$TESSALY" convert --no-server --quiet --out "$out/cold" "$single"; }
convert_server() { "$TESSALY" convert --quiet --server="$socket" --out "$out/server" "$single"; }
curl_single() {
  curl -sf --unix-socket "$socket" --data-binary "@$single" -o "$out/curl/small-001.html" \
    "http://localhost/convert?name=small-001.ods"
}
batch_command() { "$TESSALY" convert --no-server --quiet --jobs 2 --out "$out/batch-command" "$batch"; }
# The same 120 files once more under other names: what the cold command takes for the second
# 120 is what its offices take once warm, the most any warm service could save on this machine.
twice=$BENCH_DIR/service-batch-twice
rm -rf "$twice" && mkdir -p "$twice"
for file in "$batch"/*.ods; do
  cp "$file" "$twice/$(basename "$file")"
  cp "$file" "$twice/again-$(basename "$file")"
done
batch_twice() { "$TESSALY" convert --no-server --quiet --jobs 2 --out "$out/batch-twice" "$twice"; }
# Processor ticks of a process alone; of each office with the helpers it has reaped.
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null || echo 0; }
office_ticks() {
  local pid sum=0
  for pid in $(pgrep -P "$server_pid"); do
    sum=$((sum + $(awk '{ print $14 + $15 + $16 + $17 }' "/proc/$pid/stat" 2>/dev/null || echo 0)))
  done
  echo "$sum"
}
# The ticks of this shell's reaped children (curl among them) into the variable named $1;
# `times` must run in this shell, not in a subshell of its own.
client_ticks() {
  times >"$BENCH_DIR/times"
  printf -v "$1" '%s' "$(awk -v hz="$(getconf CLK_TCK)" 'NR == 2 {
    split($1, u, /[ms]/); split($2, s, /[ms]/)
    printf "%d", (u[1] * 60 + u[2] + s[1] * 60 + s[2]) * hz }' "$BENCH_DIR/times")"
}
CONCURRENT=${CONCURRENT:-8}
# One curl sends all the requests, CONCURRENT at a time, as a client with a few connections
# does: a process per request would measure starting curl, not the server.
requests=$BENCH_DIR/service-requests.curl
: >"$requests"
for file in "$batch"/*.ods; do
  [ -s "$requests" ] && echo next >>"$requests"
  name=$(basename "$file")
  printf 'unix-socket = "%s"\nurl = "http://localhost/convert?name=%s"\ndata-binary = "@%s"\noutput = "%s"\nfail\n' \
    "$socket" "$name" "$file" "$out/batch-server/$name.html" >>"$requests"
done
batch_requests() { curl --silent --parallel --parallel-max "$CONCURRENT" --config "$requests"; }

# The load: 600 requests whose answers are dropped, each telling its status and time.
load_requests=$BENCH_DIR/service-load.curl
: >"$load_requests"
for round in 1 2 3 4 5; do
  for file in "$batch"/*.ods; do
    [ -s "$load_requests" ] && echo next >>"$load_requests"
    printf 'unix-socket = "%s"\nurl = "http://localhost/convert?name=%s"\ndata-binary = "@%s"\noutput = "/dev/null"\nwrite-out = "%%{http_code} %%{time_total}\\n"\n' \
      "$socket" "$(basename "$file")" "$file" >>"$load_requests"
  done
done
# Idle connections: opened and never written to, as a crowd of careless clients would.
ulimit -n "$(ulimit -Hn)"
idle_fds=()
open_idle() {
  local i fd
  for ((i = 0; i < $1; i++)); do
    exec {fd}<>"/dev/tcp/127.0.0.1/$port"
    idle_fds+=("$fd")
  done
}
close_idle() {
  local fd
  for fd in "${idle_fds[@]}"; do exec {fd}>&-; done
  idle_fds=()
}
# Runs the load at $1 at once; prints "seconds statuses p50 p95 peak-kib health-seconds", the
# last the slowest answer to GET /health over TCP (where the idle connections are), asked
# every half second during the load.
load_run() {
  local times=$BENCH_DIR/load-times peak=$BENCH_DIR/load-peak health=$BENCH_DIR/load-health
  local start end sampler
  echo 0 >"$peak"
  : >"$health"
  ( max=0 i=0
    while kill -0 "$server_pid" 2>/dev/null; do
      now=$(rss_kib "$server_pid")
      if [ "$now" -gt "$max" ]; then max=$now; echo "$max" >"$peak"; fi
      if (( i++ % 5 == 0 )); then
        curl -s -o /dev/null -w '%{time_total}\n' --max-time 5 \
          "http://127.0.0.1:$port/health" >>"$health" 2>/dev/null || echo 5 >>"$health"
      fi
      sleep 0.1
    done ) &
  sampler=$!
  start=$EPOCHREALTIME
  curl --silent --no-progress-meter --parallel --parallel-max "$1" --config "$load_requests" \
    >"$times" 2>/dev/null || true
  end=$EPOCHREALTIME
  kill "$sampler" 2>/dev/null || true
  wait "$sampler" 2>/dev/null || true
  sort -g -k2 "$times" | awk -v a="$start" -v b="$end" -v peak="$(cat "$peak")" \
    -v health="$(sort -g "$health" | tail -1)" '
    { status[$1]++; t[NR] = $2 }
    END {
      n = NR
      s = ""
      for (k in status) s = s (s == "" ? "" : ",") k "x" status[k]
      printf "%.2f %s %.3f %.3f %d %s\n", b - a, s, t[int((n + 1) * 0.5)], t[int(n * 0.95 + 0.999)], peak, health
    }'
}

echo "Load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
start_server
idle_start_kib=$(rss_kib "$server_pid")
idle_start_pss=$(pss_kib "$server_pid")
results=()
for part in "${parts[@]}"; do
  case $part in
    single)
      repeat=${REPEAT:-7}
      mkdir -p "$out/cold" "$out/server" "$out/curl"
      cold=() server=() curled=()
      for ((run = 1; run <= repeat; run++)); do
        cold+=("$(seconds convert_cold)")
        server+=("$(seconds convert_server)")
        curled+=("$(seconds curl_single)")
      done
      c=$(median "${cold[@]}") s=$(median "${server[@]}") u=$(median "${curled[@]}")
      echo "single: cold convert ${cold[*]} | convert --server ${server[*]} | curl ${curled[*]}"
      results+=("$(awk -v c="$c" -v s="$s" -v u="$u" 'BEGIN {
        printf "single  cold tessaly convert %.3f s; convert --server %.3f s (%.2f of cold); curl --unix-socket %.3f s (%.2f of cold); goal: each <= 0.33", c, s, s / c, u, u / c }')")
      ;;
    batch)
      repeat=${REPEAT:-3}
      command_runs=() twice_runs=() server_runs=() server_ms=() office_ms=() client_ms=()
      ms_per_document() { awk -v t="$1" -v hz="$(getconf CLK_TCK)" 'BEGIN { printf "%.2f", t * 1000 / hz / 120 }'; }
      for ((run = 1; run <= repeat; run++)); do
        rm -rf "$out/batch-command" "$out/batch-twice" "$out/batch-server"
        mkdir -p "$out/batch-command" "$out/batch-twice" "$out/batch-server"
        command_runs+=("$(seconds batch_command)")
        twice_runs+=("$(seconds batch_twice)")
        server0=$(ticks "$server_pid") offices0=$(office_ticks)
        client_ticks client0
        server_runs+=("$(seconds batch_requests)")
        server_ms+=("$(ms_per_document $(($(ticks "$server_pid") - server0)))")
        office_ms+=("$(ms_per_document $(($(office_ticks) - offices0)))")
        client_ticks client1
        client_ms+=("$(ms_per_document $((client1 - client0)))")
      done
      answered=$(ls "$out/batch-server" | wc -l)
      echo "batch: convert --jobs 2 ${command_runs[*]} | the same twice ${twice_runs[*]} | 120 requests ${server_runs[*]}"
      echo "batch: processor ms a document: offices ${office_ms[*]} | server ${server_ms[*]} | client ${client_ms[*]}"
      results+=("$(awk -v c="$(median "${command_runs[@]}")" -v s="$(median "${server_runs[@]}")" -v n="$answered" -v c2="$CONCURRENT" 'BEGIN {
        printf "batch   120 small files: tessaly convert --jobs 2 %.2f s; 120 requests, " c2 " at a time, 2 offices %.2f s (%.2fx its throughput; %d answered); goal: >= 1.3x", c, s, c / s, n }')")
      results+=("$(awk -v c="$(median "${command_runs[@]}")" -v w="$(median "${twice_runs[@]}")" 'BEGIN {
        printf "bound   the same 240 files (the 120 twice): %.2f s, so its warm offices take %.2f s for 120: a service with no cost of its own would reach %.2fx", w, w - c, c / (w - c) }')")
      results+=("$(awk -v o="$(median "${office_ms[@]}")" -v s="$(median "${server_ms[@]}")" -v u="$(median "${client_ms[@]}")" 'BEGIN {
        printf "cpu     processor time a request: offices %.1f ms, the server %.1f ms, the client (curl) %.1f ms", o, s, u }')")
      ;;
    memory)
      # Idle: its unused memory goes back a few seconds after the last request.
      sleep 5
      results+=("$(awk -v a="$idle_start_kib" -v b="$(rss_kib "$server_pid")" \
        -v pa="$idle_start_pss" -v pb="$(pss_kib "$server_pid")" 'BEGIN {
        printf "memory  the server alone, idle, resident: %.1f MB after its start, %.1f MB after the runs above (proportional share: %.1f / %.1f MB); goal: <= 30 MB", a / 1024, b / 1024, pa / 1024, pb / 1024 }')")
      ;;
    load)
      sleep 3
      before_kib=$(rss_kib "$server_pid")
      for at_once in 8 32; do
        for idle in 0 1000; do
          [ "$idle" -gt 0 ] && open_idle "$idle"
          # The server has taken them all before the load begins.
          sleep 1
          read -r took statuses p50 p95 peak health <<<"$(load_run "$at_once")"
          close_idle
          echo "load: $at_once at once, $idle idle: $took s, answers $statuses, p50 $p50 s, p95 $p95 s, peak $peak KiB, slowest /health $health s"
          results+=("$(awk -v c="$at_once" -v i="$idle" -v t="$took" -v st="$statuses" -v a="$p50" -v b="$p95" -v p="$peak" -v h="$health" 'BEGIN {
            printf "load    600 requests, %d at once, %4d idle connections: %.1f requests/s, p50 %.3f s, p95 %.3f s, answers %s; server at most %.1f MB; slowest /health meanwhile %.3f s", c, i, 600 / t, a, b, st, p / 1024, h }')")
        done
      done
      sleep 5
      results+=("$(awk -v a="$before_kib" -v b="$(rss_kib "$server_pid")" 'BEGIN {
        printf "load    the server alone, resident: %.1f MB before the load, %.1f MB after it (goal under the load with 1,000 idle connections: <= 60 MB)", a / 1024, b / 1024 }')")
      ;;
    long)
      long=$BENCH_DIR/service-long
      if [ ! -f "$long/.complete" ]; then
        rm -rf "$long" && mkdir -p "$long"
        for ((round = 1; round <= 12; round++)); do
          for file in "$corpus"/small/*.ods; do
            cp "$file" "$long/r$round-$(basename "$file")"
          done
        done
        touch "$long/.complete"
      fi
      restarts() {
        curl -s --unix-socket "$socket" http://localhost/metrics |
          awk '/^tessaly_office_restarts_total/ { s += $2 } END { print s + 0 }'
      }
      client_batch() {
        "$TESSALY" convert --quiet --server="$socket" --jobs 4 --out "$out/long-out" "$1"
      }
      repeat=${REPEAT:-3}
      short_runs=() long_runs=()
      restarts_before=$(restarts)
      for ((run = 1; run <= repeat; run++)); do
        # Emptied before the clock starts: removing 2,400 pages takes seconds on a busy disk.
        rm -rf "$out/long-out" && mkdir -p "$out/long-out"
        short_runs+=("$(seconds client_batch "$batch")")
        rm -rf "$out/long-out" && mkdir -p "$out/long-out"
        long_runs+=("$(seconds client_batch "$long")")
      done
      restarts_during=$(($(restarts) - restarts_before))
      answered=$(ls "$out/long-out" | wc -l)
      echo "long: 120 files ${short_runs[*]} | 2,400 files ${long_runs[*]}"
      results+=("$(awk -v s="$(median "${short_runs[@]}")" -v l="$(median "${long_runs[@]}")" -v r="$restarts_during" -v n="$answered" -v k="$repeat" 'BEGIN {
        printf "long    convert --server --jobs 4: 120 small files %.2f s (%.1f ms each); 2,400 small files %.2f s (%.1f ms each, %.2fx of the short batch per document; %d pages); %d office restarts over the %d rounds of both; goal: <= 1.00x", s, s * 1000 / 120, l, l * 1000 / 2400, (l / 2400) / (s / 120), n, r, k }')")
      ;;
    *)
      echo "bench: unknown part $part" >&2
      exit 2
      ;;
  esac
done
stop_server

echo
printf '%s\n' "${results[@]}"
echo
echo "Medians of runs taken in turns; wall times. The server keeps 2 offices warm; the cold"
echo "command starts and ends its own."
echo "Load average when done: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "Outputs and the server's log: $BENCH_DIR"
