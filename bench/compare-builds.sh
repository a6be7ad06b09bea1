#!/usr/bin/env bash
# Two builds of tessaly on the same files, in turns, medians: whether a change made the
# command line slower. Uses the corpus of bench/run-bench.sh (run that once first).
#
#   OLD=/path/to/old/tessaly bench/compare-builds.sh [single|small|mid ...]
#
# Environment: OLD (required), NEW (default build/tessaly), BENCH_DIR (default
# build/bench-work), REPEAT (default 5), JOBS (default 2).
set -euo pipefail
cd "$(dirname "$0")/.."
: "${OLD:?name the tessaly of the older build in OLD}"
NEW=${NEW:-build/tessaly}
BENCH_DIR=${BENCH_DIR:-build/bench-work}
REPEAT=${REPEAT:-5}
JOBS=${JOBS:-2}
parts=("$@")
[ ${#parts[@]} -eq 0 ] && parts=(single small mid)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# Profiles of their own, set up by the first untimed run of each side.
export TESSALY_OFFICE_PROFILES="$out/profiles"
# No runtime folder of the user's: a service of theirs on the default socket would convert
# instead of the offices being measured.
mkdir -m 700 "$out/runtime"
export XDG_RUNTIME_DIR="$out/runtime"

run() {  # side source -> seconds
  rm -rf "$out/pages" && mkdir -p "$out/pages"
  local start end
  start=$(date +%s.%N)
  "$1" convert --quiet --jobs "$JOBS" --out "$out/pages" "$2" >/dev/null 2>&1 ||
    echo "bench: $1 failed on $2" >&2
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}

median() { tr ' ' '\n' | grep -v '^$' | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

for part in "${parts[@]}"; do
  case $part in
    single) src="$BENCH_DIR/corpus/small/small-001.ods" ;;
    *) src="$BENCH_DIR/corpus/$part" ;;
  esac
  [ -e "$src" ] || { echo "bench: no corpus at $src (run bench/run-bench.sh first)" >&2; exit 2; }
  run "$OLD" "$src" >/dev/null
  run "$NEW" "$src" >/dev/null
  old=""
  new=""
  for _ in $(seq "$REPEAT"); do
    old+="$(run "$OLD" "$src") "
    new+="$(run "$NEW" "$src") "
  done
  printf '%-7s old %s s  new %s s   runs old: %s| new: %s\n' "$part" \
    "$(echo "$old" | median)" "$(echo "$new" | median)" "$old" "$new"
done
