#!/usr/bin/env bash
# What the page options that cost office work add: "tessaly convert" on the corpus of
# run-bench.sh without any option, with --recalc and with --formulas, in turns, REPEAT
# times each; every figure is the median wall and processor time (offices included).
# Also checks that the pages without options and with --recalc are the same (the corpus's
# cached values are right), and counts the data-formula attributes against the formula
# cells (one a row).
#
#   bench/run-options-bench.sh [small|mid|large ...]   (default: small mid large)
#
# Environment: BUILD_DIR (default build), BENCH_DIR (default $BUILD_DIR/bench-work),
# JOBS (default: the number of cores), REPEAT (default 3). Needs /usr/bin/time.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR=${BUILD_DIR:-build}
BENCH_DIR=${BENCH_DIR:-$BUILD_DIR/bench-work}
JOBS=${JOBS:-$(nproc)}
REPEAT=${REPEAT:-3}
parts=("$@")
[ ${#parts[@]} -eq 0 ] && parts=(small mid large)

source bench/common.sh
bench_setup
export TESSALY_OFFICE_PROFILES=$BENCH_DIR/profiles-tessaly

time_field() { sed -n "s/^[[:space:]]*$2: //p" "$1"; }
to_seconds() { awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; printf "%.2f", s }'; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
same_pages() {
  local file
  for file in "$1"/*.html; do
    cmp -s <(grep -v -E 'name="(created|changed)"' "$file") \
      <(grep -v -E 'name="(created|changed)"' "$2/$(basename "$file")") || return 1
  done
}

echo "Load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '\n%-6s %5s  %-12s %9s %9s\n' corpus files option "wall (s)" "cpu (s)"
options=(none --recalc --formulas)
for part in "${parts[@]}"; do
  source_dir=$corpus/$part
  count=$(ls "$source_dir"/*.ods | wc -l)
  declare -A walls=() cpus=()
  for ((run = 1; run <= REPEAT; run++)); do
    for option in "${options[@]}"; do
      out=$BENCH_DIR/out-options/$part/${option#--}
      rm -rf "$out" && mkdir -p "$out"
      given=()
      [ "$option" != none ] && given=("$option")
      /usr/bin/time -v -o "$BENCH_DIR/time.txt" \
        "$TESSALY" convert --no-server --quiet --jobs "$JOBS" "${given[@]}" --out "$out" "$source_dir" \
        >/dev/null 2>"$BENCH_DIR/options-$part.log"
      walls[$option]+="$(time_field "$BENCH_DIR/time.txt" 'Elapsed (wall clock) time (h:mm:ss or m:ss)' | to_seconds) "
      cpus[$option]+="$(awk -v u="$(time_field "$BENCH_DIR/time.txt" 'User time (seconds)')" \
        -v s="$(time_field "$BENCH_DIR/time.txt" 'System time (seconds)')" 'BEGIN { printf "%.2f", u + s }') "
    done
  done
  for option in "${options[@]}"; do
    # shellcheck disable=SC2086
    printf '%-6s %5d  %-12s %9s %9s\n' "$part" "$count" "$option" \
      "$(median ${walls[$option]})" "$(median ${cpus[$option]})"
  done
  base=$BENCH_DIR/out-options/$part
  same_pages "$base/none" "$base/recalc" && echo "$part: --recalc pages equal the pages without it" ||
    echo "$part: --recalc pages DIFFER from the pages without it"
  formulas=$(cat "$base/formulas"/*.html | grep -o 'data-formula="' | wc -l)
  echo "$part: $formulas data-formula attributes"
  unset walls cpus
done
