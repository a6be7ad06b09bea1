#!/usr/bin/env bash
# Measures "tessaly convert" against the office's own batch converter on the same files,
# in one run: wall time, files per second and peak memory of each, the ratio, and whether
# both wrote the same HTML.
#
#   bench/run-bench.sh [small|mid|large|window ...]     (default: small mid large)
#
# "window" times the window's own run instead: the real main window under a private X
# server with a visible office, 20 small files, seconds per file.
#
# The office's converter runs twice: on a fresh private profile of its own (as
# "soffice --headless --convert-to -env:UserInstallation=..." runs for anyone who keeps
# it apart from their own profile), and on a copy of one of our set-up profiles, which
# spares it the seconds a headless office spends at every start on a profile that no
# office with windows has used yet.
#
# Environment: BUILD_DIR (default build), BENCH_DIR (default $BUILD_DIR/bench-work),
# JOBS (default: the number of cores), SOFFICE (default soffice), REPEAT (default 3: runs of
# each side, the best time counts).
# Needs /usr/bin/time (Debian package "time").
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR=${BUILD_DIR:-build}
BENCH_DIR=${BENCH_DIR:-$BUILD_DIR/bench-work}
JOBS=${JOBS:-$(nproc)}
SOFFICE=${SOFFICE:-soffice}
REPEAT=${REPEAT:-3}
parts=("$@")
[ ${#parts[@]} -eq 0 ] && parts=(small mid large)

if [ ! -x /usr/bin/time ]; then
  echo "bench: /usr/bin/time is missing (install the Debian package \"time\")" >&2
  exit 2
fi

mkdir -p "$BENCH_DIR"
BENCH_DIR=$(cd "$BENCH_DIR" && pwd)
cmake -S . -B "$BUILD_DIR" -G Ninja >/dev/null
cmake --build "$BUILD_DIR" --target tessaly tessaly_bench_corpus tessaly_bench_window >/dev/null
TESSALY=$(cd "$BUILD_DIR" && pwd)/tessaly

corpus=$BENCH_DIR/corpus
if [ ! -f "$corpus/.complete" ]; then
  echo "Writing the corpus into $corpus ..."
  rm -rf "$corpus"
  "$BUILD_DIR/tessaly_bench_corpus" "$corpus"
  touch "$corpus/.complete"
fi

# Private profiles, created before any timing: the first start of an office on a new
# profile spends seconds creating it, which neither side pays again.
export TESSALY_OFFICE_PROFILES=$BENCH_DIR/profiles-tessaly
fresh_profile=$BENCH_DIR/profile-office-fresh
setup_profile=$BENCH_DIR/profile-office-setup
warm=$BENCH_DIR/warm-up
rm -rf "$warm" "$fresh_profile" "$setup_profile" && mkdir -p "$warm"
mapfile -t warm_files < <(ls "$corpus"/small/*.ods | head -n "$JOBS")
"$TESSALY" convert --quiet --jobs "$JOBS" --out "$warm" "${warm_files[@]}" >/dev/null 2>&1
cp -r "$TESSALY_OFFICE_PROFILES/profile-0" "$setup_profile"
rm -f "$setup_profile/.lock"
for profile in "$fresh_profile" "$setup_profile"; do
  "$SOFFICE" "-env:UserInstallation=file://$profile" --headless \
    --convert-to "html:HTML (StarCalc)" --outdir "$warm" "${warm_files[0]}" >/dev/null 2>&1
done

# Reads one figure from the report of /usr/bin/time -v.
time_field() { sed -n "s/^[[:space:]]*$2: //p" "$1"; }
# "h:mm:ss" or "m:ss.ss" to seconds.
to_seconds() { awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; printf "%.2f", s }'; }
wall_of() { time_field "$1" 'Elapsed (wall clock) time (h:mm:ss or m:ss)' | to_seconds; }
peak_of() { time_field "$1" 'Maximum resident set size (kbytes)'; }
least() { awk -v a="$1" -v b="$2" 'BEGIN { print (b < a ? b : a) }'; }
most() { awk -v a="$1" -v b="$2" 'BEGIN { print (b > a ? b : a) }'; }

# The same HTML, apart from the lines naming the generator or carrying a time stamp.
count_different() {
  local different=0 file
  for file in "$1"/*.html; do
    if ! cmp -s <(grep -v -E 'name="(generator|created|changed)"' "$file") \
                <(grep -v -E 'name="(generator|created|changed)"' "$2/$(basename "$file")" 2>/dev/null); then
      different=$((different + 1))
    fi
  done
  echo "$different"
}

row() {  # corpus files tool wall peak-kib [own-kib]
  awk -v part="$1" -v n="$2" -v tool="$3" -v wall="$4" -v peak="$5" -v own="${6:-}" 'BEGIN {
    printf "%-6s %5d  %-22s %9.2f %8.1f %12.0f %12s\n", part, n, tool, wall, n / wall, peak / 1024,
      own == "" ? "-" : sprintf("%.1f", own / 1024) }'
}

printf '\n%-6s %5s  %-22s %9s %8s %12s %12s\n' corpus files tool "wall (s)" files/s "peak MB (1)" "ours MB (2)"
summary=()
window=no
for part in "${parts[@]}"; do
  if [ "$part" = window ]; then
    window=yes
    continue
  fi
  source_dir=$corpus/$part
  count=$(ls "$source_dir"/*.ods | wc -l)
  ours=$BENCH_DIR/out-tessaly/$part
  fresh=$BENCH_DIR/out-office-fresh/$part
  setup=$BENCH_DIR/out-office-setup/$part
  rm -rf "$ours" "$fresh" "$setup" && mkdir -p "$ours" "$fresh" "$setup"

  # Each side runs REPEAT times, taken in turns; the best time counts, which is the one
  # least disturbed by whatever else the machine did meanwhile.
  our_wall=999999 fresh_wall=999999 setup_wall=999999 our_peak=0 fresh_peak=0 setup_peak=0 own_peak=0
  for ((run = 1; run <= REPEAT; run++)); do
    /usr/bin/time -v -o "$BENCH_DIR/time.txt" \
      "$TESSALY" convert --quiet --jobs "$JOBS" --out "$ours" --json "$BENCH_DIR/tessaly-$part.json" \
      "$source_dir" >/dev/null 2>"$BENCH_DIR/tessaly-$part.log" || true
    our_wall=$(least "$our_wall" "$(wall_of "$BENCH_DIR/time.txt")")
    our_peak=$(most "$our_peak" "$(peak_of "$BENCH_DIR/time.txt")")
    own_peak=$(most "$own_peak" \
      "$(sed -n 's/.*"peak_memory_kib": *\([0-9]*\).*/\1/p' "$BENCH_DIR/tessaly-$part.json")")
    for kind in fresh setup; do
      profile=$fresh_profile out=$fresh
      [ "$kind" = setup ] && profile=$setup_profile out=$setup
      /usr/bin/time -v -o "$BENCH_DIR/time.txt" \
        "$SOFFICE" "-env:UserInstallation=file://$profile" --headless \
        --convert-to "html:HTML (StarCalc)" --outdir "$out" "$source_dir"/*.ods \
        >/dev/null 2>"$BENCH_DIR/office-$kind-$part.log" || true
      if [ "$kind" = fresh ]; then
        fresh_wall=$(least "$fresh_wall" "$(wall_of "$BENCH_DIR/time.txt")")
        fresh_peak=$(most "$fresh_peak" "$(peak_of "$BENCH_DIR/time.txt")")
      else
        setup_wall=$(least "$setup_wall" "$(wall_of "$BENCH_DIR/time.txt")")
        setup_peak=$(most "$setup_peak" "$(peak_of "$BENCH_DIR/time.txt")")
      fi
    done
  done

  row "$part" "$count" "tessaly --jobs $JOBS" "$our_wall" "$our_peak" "$own_peak"
  row "$part" "$count" "soffice, fresh profile" "$fresh_wall" "$fresh_peak"
  row "$part" "$count" "soffice, set-up prof." "$setup_wall" "$setup_peak"

  our_done=$(ls "$ours"/*.html 2>/dev/null | wc -l)
  their_done=$(ls "$fresh"/*.html 2>/dev/null | wc -l)
  different=$(count_different "$ours" "$fresh")
  summary+=("$(awk -v part="$part" -v ow="$our_wall" -v fw="$fresh_wall" -v sw="$setup_wall" \
      -v own="$own_peak" -v od="$our_done" -v td="$their_done" -v n="$count" -v diff="$different" 'BEGIN {
    printf "%-6s %.2fx the office converter'"'"'s speed (%.2fx with a set-up profile); converted %d/%d (office %d/%d); %d different; our process peak %.1f MB",
      part, fw / ow, sw / ow, od, n, td, n, diff, own / 1024 }')")
done

if [ "$window" = yes ]; then
  echo
  "$BUILD_DIR/tessaly_bench_window" "$corpus/small" 20 2>/dev/null || true
fi

echo
echo "(1) largest single process, offices included (/usr/bin/time -v)"
echo "(2) tessaly's own process without its offices (peak_memory_kib of --json)"
echo "Wall times: the best of $REPEAT runs of each, taken in turns; peaks: the largest."
echo
printf '%s\n' "${summary[@]}"
echo
echo "Goals: small >= 1.5x, mid >= 1.3x, our process < 100 MB."
echo "Load average when done: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "Logs and reports: $BENCH_DIR"
