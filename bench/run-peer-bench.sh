#!/usr/bin/env bash
# Tessaly against a peer conversion server, unoserver 3.7 (Python, from its public source),
# on the same small sheets, sides taken in turns and every figure the median of its runs:
#
#   batch   120 small sheets: two warm unoserver servers driven by its own client API (one
#           client thread per server, taking the next file as it finishes one), a warm
#           "tessaly serve --jobs 2" fed by "tessaly convert --server SOCKET --jobs 4", a cold
#           "tessaly convert --jobs 2", and the office's own converter;
#   single  one small sheet: unoserver's own client command (unoconvert) to a warm server,
#           "tessaly convert --server SOCKET FILE", a cold "tessaly convert FILE", and the
#           office's own converter.
#
#   bench/run-peer-bench.sh [batch|single ...]   (default: both)
#
# Every side is a whole process timed from the outside, as a user runs it. The offices'
# processor time (user + system of the warm service's offices during its runs) is reported
# beside the warm batch: over 2 cores it is the least wall time the batch could take.
#
# Environment: BUILD_DIR (default build), BENCH_DIR (default $BUILD_DIR/bench-work), REPEAT
# (default 5), UNOSERVER_GIT (a git directory of https://github.com/unoconv/unoserver; cloned
# into BENCH_DIR when unset) and UNOSERVER_REF (default 3.7: a tag, or a commit of 3.7).
# /usr/bin/python3 must reach the office's "uno" module (Debian: python3-uno, which the
# office's packages bring).
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR=${BUILD_DIR:-build}
BENCH_DIR=${BENCH_DIR:-$BUILD_DIR/bench-work}
REPEAT=${REPEAT:-5}
UNOSERVER_REF=${UNOSERVER_REF:-3.7}
parts=("$@")
[ ${#parts[@]} -eq 0 ] && parts=(batch single)
command -v curl >/dev/null || { echo "bench: curl is missing (Debian package \"curl\")" >&2; exit 2; }
/usr/bin/python3 -c 'import uno' 2>/dev/null ||
  { echo "bench: /usr/bin/python3 has no uno module (Debian package python3-uno)" >&2; exit 2; }

source bench/common.sh
bench_setup
OFFICE=$(command -v soffice || echo /usr/bin/soffice)
batch=$BENCH_DIR/peer-batch
rm -rf "$batch" && mkdir -p "$batch"
small_files=("$corpus"/small/*.ods)
cp -t "$batch" "${small_files[@]:0:120}"
out=$BENCH_DIR/peer-out
rm -rf "$out" && mkdir -p "$out"

# The peer from its source. Run from a source tree, it cannot look its version up in the
# installed packages' metadata: that one lookup gets the version as a fixed string.
peer_src=$BENCH_DIR/unoserver
if [ -z "${UNOSERVER_GIT:-}" ]; then
  UNOSERVER_GIT=$BENCH_DIR/unoserver.git
  [ -d "$UNOSERVER_GIT" ] ||
    git clone --quiet --bare https://github.com/unoconv/unoserver "$UNOSERVER_GIT"
fi
rm -rf "$peer_src" && mkdir -p "$peer_src"
git --git-dir="$UNOSERVER_GIT" archive "$UNOSERVER_REF" src/unoserver | tar -x -C "$peer_src"
peer_version=$(git --git-dir="$UNOSERVER_GIT" show "$UNOSERVER_REF:pyproject.toml" |
  sed -n 's/^version = "\(.*\)"/\1/p')
sed -i "s/metadata.version(\"unoserver\")/\"$peer_version\"/" "$peer_src"/src/unoserver/*.py
export PYTHONPATH=$peer_src/src

free_port() { /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
pids=()
stop_all() {
  local pid
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  pids=()
}
trap stop_all EXIT

# Two peer servers, each with its own office, profile and ports, on loopback only.
peer_ports=()
for n in 1 2; do
  port=$(free_port)
  uno_port=$(free_port)
  /usr/bin/python3 -c 'import sys; from unoserver.server import main; sys.exit(main())' \
    --interface 127.0.0.1 --uno-interface 127.0.0.1 --port "$port" --uno-port "$uno_port" \
    --executable "$OFFICE" --user-installation "$BENCH_DIR/peer-profile-$n" \
    >"$BENCH_DIR/peer-server-$n.log" 2>&1 &
  pids+=($!)
  peer_ports+=("$port")
done

# The peer's client: its API, one thread per server, each taking the next file when done.
cat >"$BENCH_DIR/peer-client.py" <<'EOF'
import queue, sys, threading, os
from unoserver.client import UnoClient
out, ports, files = sys.argv[1], sys.argv[2].split(","), sys.argv[3:]
work = queue.Queue()
for f in files:
    work.put(f)
failed = []
def serve(port):
    client = UnoClient(server="127.0.0.1", port=port)
    while True:
        try:
            f = work.get_nowait()
        except queue.Empty:
            return
        target = os.path.join(out, os.path.splitext(os.path.basename(f))[0] + ".html")
        try:
            client.convert(inpath=f, outpath=target, convert_to="html",
                           filtername="HTML (StarCalc)")
        except Exception as e:
            failed.append((f, e))
threads = [threading.Thread(target=serve, args=(p,)) for p in ports]
for t in threads: t.start()
for t in threads: t.join()
if failed:
    print(failed[0], file=sys.stderr)
    sys.exit(1)
EOF
peer_batch() {
  /usr/bin/python3 "$BENCH_DIR/peer-client.py" "$out/peer" "$(IFS=,; echo "${peer_ports[*]}")" \
    "$batch"/*.ods
}
peer_single() {
  /usr/bin/python3 -c 'import sys; from unoserver.client import converter_main; sys.exit(converter_main())' \
    --host 127.0.0.1 --port "${peer_ports[0]}" --convert-to html --output-filter "HTML (StarCalc)" \
    "$single" "$out/peer-single/small-001.html"
}
for ((tries = 0; tries < 300; tries++)); do
  ready=0
  for port in "${peer_ports[@]}"; do
    /usr/bin/python3 -c "import sys, xmlrpc.client; xmlrpc.client.ServerProxy('http://127.0.0.1:$port').info()" \
      2>/dev/null && ready=$((ready + 1))
  done
  [ "$ready" -eq 2 ] && break
  for pid in "${pids[@]}"; do kill -0 "$pid" 2>/dev/null || tries=300; done
  sleep 0.2
done
[ "$ready" -eq 2 ] || { echo "bench: the peer's servers did not start; see $BENCH_DIR/peer-server-*.log" >&2; exit 1; }

# The warm service, its profiles (and the cold command's) set up before any timing.
export TESSALY_OFFICE_PROFILES=$BENCH_DIR/profiles-peer
mkdir -p "$out/setup"
"$TESSALY" convert --quiet --jobs 3 --out "$out/setup" "${small_files[@]:0:3}" >/dev/null 2>&1
socket=$BENCH_DIR/peer-service.sock
TMPDIR=$BENCH_DIR "$TESSALY" serve --socket "$socket" --jobs 2 --queue 120 \
  >"$BENCH_DIR/peer-service.log" 2>&1 &
server_pid=$!
pids+=("$server_pid")
for ((tries = 0; tries < 600; tries++)); do
  curl -s --unix-socket "$socket" http://localhost/health 2>/dev/null |
    grep -q '"offices_up":3' && break
  sleep 0.1
done
office_profile=$BENCH_DIR/office-profile
"$OFFICE" "-env:UserInstallation=file://$office_profile" --headless \
  --convert-to "html:HTML (StarCalc)" --outdir "$out/setup" "$single" >/dev/null 2>&1 || true

tessaly_warm() { "$TESSALY" convert --quiet --server="$socket" --jobs 4 --out "$out/warm" "$batch"; }
tessaly_cold() { "$TESSALY" convert --quiet --jobs 2 --out "$out/cold" "$batch"; }
office_own() {
  "$OFFICE" "-env:UserInstallation=file://$office_profile" --headless \
    --convert-to "html:HTML (StarCalc)" --outdir "$out/office" "$batch"/*.ods
}
warm_single() { "$TESSALY" convert --quiet --server="$socket" --out "$out/warm-single" "$single"; }
cold_single() { "$TESSALY" convert --quiet --out "$out/cold-single" "$single"; }
office_single() {
  "$OFFICE" "-env:UserInstallation=file://$office_profile" --headless \
    --convert-to "html:HTML (StarCalc)" --outdir "$out/office-single" "$single"
}

seconds() {  # runs the command, prints its wall time in seconds
  local start=$EPOCHREALTIME
  "$@" >/dev/null 2>&1 || echo "bench: $1 failed" >&2
  awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.3f", b - a }'
}
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# Processor ticks (user + system) of the service's offices so far.
office_ticks() {
  local pid
  for pid in $(pgrep -f -- "$TESSALY_OFFICE_PROFILES" || true); do
    awk '{ print $14 + $15 }' "/proc/$pid/stat" 2>/dev/null || true
  done | awk '{ s += $1 } END { print s + 0 }'
}
fresh() { rm -rf "$out/$1" && mkdir -p "$out/$1"; }

echo "Load average before: $(cut -d' ' -f1-3 /proc/loadavg); unoserver $peer_version ($UNOSERVER_REF)"
results=()
hz=$(getconf CLK_TCK)
for part in "${parts[@]}"; do
  case $part in
    batch)
      # One untimed round, so that every office has converted before.
      fresh peer && peer_batch >/dev/null 2>&1 || true
      fresh warm && tessaly_warm >/dev/null 2>&1 || true
      peer=() warm=() cold=() own=() office_cpu=()
      for ((run = 1; run <= REPEAT; run++)); do
        fresh peer && peer+=("$(seconds peer_batch)")
        fresh warm
        before=$(office_ticks)
        warm+=("$(seconds tessaly_warm)")
        office_cpu+=("$(awk -v a="$before" -v b="$(office_ticks)" -v hz="$hz" 'BEGIN { printf "%.3f", (b - a) / hz }')")
        fresh cold && cold+=("$(seconds tessaly_cold)")
        fresh office && own+=("$(seconds office_own)")
      done
      for side in peer warm cold office; do
        n=$(find "$out/$side" -name '*.html' | wc -l)
        [ "$n" -eq 120 ] || echo "bench: $side wrote $n pages of 120" >&2
      done
      differ=0
      for page in "$out"/warm/*.html; do
        name=$(basename "$page")
        cmp -s <(grep -v '<meta name="\(generator\|created\|changed\)"' "$page") \
          <(grep -v '<meta name="\(generator\|created\|changed\)"' "$out/peer/$name") ||
          differ=$((differ + 1))
      done
      echo "batch: unoserver ${peer[*]} | warm ${warm[*]} (offices' cpu ${office_cpu[*]}) | cold ${cold[*]} | office ${own[*]}"
      results+=("$(awk -v p="$(median "${peer[@]}")" -v w="$(median "${warm[@]}")" \
        -v c="$(median "${cold[@]}")" -v o="$(median "${own[@]}")" \
        -v cpu="$(median "${office_cpu[@]}")" -v d="$differ" 'BEGIN {
        printf "batch   120 small sheets: two unoserver servers via its API %.2f s; warm tessaly serve + convert --server %.2f s (%.1fx; goal >= 5x), offices %.2f s of processor = %.2f s over 2 cores (warm at %.2fx of it; goal <= 1.05x); cold convert --jobs 2 %.2f s (%.1fx; goal >= 4x); the office'"'"'s converter %.2f s (%.1fx); %d pages differ from the peer'"'"'s", p, w, p / w, cpu, cpu / 2, w / (cpu / 2), c, p / c, o, p / o, d }')")
      ;;
    single)
      mkdir -p "$out/peer-single"
      peer_single >/dev/null 2>&1 || true
      peer=() warm=() cold=() own=()
      for ((run = 1; run <= REPEAT; run++)); do
        peer+=("$(seconds peer_single)")
        fresh warm-single && warm+=("$(seconds warm_single)")
        fresh cold-single && cold+=("$(seconds cold_single)")
        fresh office-single && own+=("$(seconds office_single)")
      done
      echo "single: unoconvert ${peer[*]} | convert --server ${warm[*]} | cold ${cold[*]} | office ${own[*]}"
      results+=("$(awk -v p="$(median "${peer[@]}")" -v w="$(median "${warm[@]}")" \
        -v c="$(median "${cold[@]}")" -v o="$(median "${own[@]}")" 'BEGIN {
        printf "single  one small sheet: unoserver'"'"'s unoconvert to a warm server %.3f s; tessaly convert --server %.3f s (%.1fx; goal >= 6x); cold tessaly convert %.3f s (%.1fx); the office'"'"'s converter %.3f s (%.1fx)", p, w, p / w, c, p / c, o, p / o }')")
      ;;
    *)
      echo "bench: unknown part $part" >&2
      exit 2
      ;;
  esac
done
stop_all

echo
printf '%s\n' "${results[@]}"
echo
echo "Medians of $REPEAT runs taken in turns; wall times of whole processes. The ratios are"
echo "unoserver's time over the other side's."
echo "Load average when done: $(cut -d' ' -f1-3 /proc/loadavg)"
