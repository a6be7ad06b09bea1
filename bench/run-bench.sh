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
# Environment: BUILD_DIR (default build), BENCH_DIR (default $BUILD_DIR/bench-work),
# JOBS (default: the number of cores), SOFFICE (default soffice).
# Needs /usr/bin/time (Debian package "time").
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR=${BUILD_DIR:-build}
BENCH_DIR=${BENCH_DIR:-$BUILD_DIR/bench-work}
JOBS=${JOBS:-$(nproc)}
SOFFICE=${SOFFICE:-soffice}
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

# Private profiles for both sides, set up before any timing: the first start of an office
# on a new profile spends seconds creating it, which neither side pays in daily use.
export TESSALY_OFFICE_PROFILES=$BENCH_DIR/profiles-tessaly
office_profile=file://$BENCH_DIR/profile-office
warm=$BENCH_DIR/warm-up
rm -rf "$warm" && mkdir -p "$warm"
mapfile -t warm_files < <(ls "$corpus"/small/*.ods | head -n "$JOBS")
"$TESSALY" convert --quiet --jobs "$JOBS" --out "$warm" "${warm_files[@]}" >/dev/null 2>&1
"$SOFFICE" "-env:UserInstallation=$office_profile" --headless --convert-to "html:HTML (StarCalc)" \
  --outdir "$warm" "${warm_files[0]}" >/dev/null 2>&1

# Reads one figure from the report of /usr/bin/time -v.
time_field() { sed -n "s/^[[:space:]]*$2: //p" "$1"; }
# "h:mm:ss" or "m:ss.ss" to seconds.
to_seconds() { awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; printf "%.2f", s }'; }

printf '\n%-6s %5s  %-16s %9s %8s %13s %12s\n' corpus files tool "wall (s)" files/s "peak MB (1)" "ours MB (2)"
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
  theirs=$BENCH_DIR/out-office/$part
  rm -rf "$ours" "$theirs" && mkdir -p "$ours" "$theirs"

  /usr/bin/time -v -o "$BENCH_DIR/time-tessaly-$part.txt" \
    "$TESSALY" convert --quiet --jobs "$JOBS" --out "$ours" --json "$BENCH_DIR/tessaly-$part.json" \
    "$source_dir" >/dev/null 2>"$BENCH_DIR/tessaly-$part.log" || true
  /usr/bin/time -v -o "$BENCH_DIR/time-office-$part.txt" \
    "$SOFFICE" "-env:UserInstallation=$office_profile" --headless \
    --convert-to "html:HTML (StarCalc)" --outdir "$theirs" "$source_dir"/*.ods \
    >/dev/null 2>"$BENCH_DIR/office-$part.log" || true

  our_wall=$(time_field "$BENCH_DIR/time-tessaly-$part.txt" 'Elapsed (wall clock) time (h:mm:ss or m:ss)' | to_seconds)
  their_wall=$(time_field "$BENCH_DIR/time-office-$part.txt" 'Elapsed (wall clock) time (h:mm:ss or m:ss)' | to_seconds)
  our_peak=$(time_field "$BENCH_DIR/time-tessaly-$part.txt" 'Maximum resident set size (kbytes)')
  their_peak=$(time_field "$BENCH_DIR/time-office-$part.txt" 'Maximum resident set size (kbytes)')
  own_peak=$(sed -n 's/.*"peak_memory_kib": *\([0-9]*\).*/\1/p' "$BENCH_DIR/tessaly-$part.json")
  our_done=$(ls "$ours"/*.html 2>/dev/null | wc -l)
  their_done=$(ls "$theirs"/*.html 2>/dev/null | wc -l)

  awk -v part="$part" -v n="$count" -v ow="$our_wall" -v tw="$their_wall" -v op="$our_peak" \
      -v tp="$their_peak" -v own="$own_peak" -v jobs="$JOBS" 'BEGIN {
    printf "%-6s %5d  %-16s %9.2f %8.1f %13.0f %12.1f\n", part, n, "tessaly -j" jobs, ow, n / ow, op / 1024, own / 1024
    printf "%-6s %5d  %-16s %9.2f %8.1f %13.0f %12s\n", part, n, "soffice", tw, n / tw, tp / 1024, "-"
  }'

  # The same HTML, apart from the lines naming the generator or carrying a time stamp.
  different=0
  for ours_file in "$ours"/*.html; do
    name=$(basename "$ours_file")
    if ! cmp -s <(grep -v -E 'name="(generator|created|changed)"' "$ours_file") \
                <(grep -v -E 'name="(generator|created|changed)"' "$theirs/$name" 2>/dev/null); then
      different=$((different + 1))
    fi
  done
  summary+=("$(awk -v part="$part" -v ow="$our_wall" -v tw="$their_wall" -v own="$own_peak" \
      -v od="$our_done" -v td="$their_done" -v n="$count" -v diff="$different" 'BEGIN {
    printf "%-6s %.2fx the office'"'"'s speed; converted %d/%d (office %d/%d); %d different; our process peak %.1f MB",
      part, tw / ow, od, n, td, n, diff, own / 1024 }')")
done

if [ "$window" = yes ]; then
  echo
  "$BUILD_DIR/tessaly_bench_window" "$corpus/small" 20 2>/dev/null || true
fi

echo
echo "(1) largest single process, offices included (/usr/bin/time -v)"
echo "(2) tessaly's own process without its offices (peak_memory_kib of --json)"
echo
printf '%s\n' "${summary[@]}"
echo
echo "Goals: small >= 1.5x, mid >= 1.3x, our process < 100 MB."
echo "Logs and reports: $BENCH_DIR"
