#!/usr/bin/env bash
# Measures "tessaly convert" against the office's own batch converter on the same files,
# in one run: wall time and processor time of each side, files per second, peak memory,
# the ratios, and whether both wrote the same HTML.
#
#   bench/run-bench.sh [single|small|mid|large|window ...]   (default: single small mid large)
#
# "single" is one small file, as a user converts one file from a shell; "window" times the
# window's own run instead: the real main window under a private X server with a visible
# office, 20 small files, seconds per file.
#
# The office's converter runs on two profiles of its own:
# - a set-up profile (a copy of one of ours, set up once): what a user's own office gives,
#   and the fair comparison, so it comes first and makes the headline;
# - a fresh private profile ("soffice --headless --convert-to -env:UserInstallation=..." for
#   anyone who keeps it apart from their own profile): a headless office spends seconds at
#   every start on a profile that no office with windows has set up.
#
# The sides run in turns, REPEAT times each; every figure is the median of its runs.
#
# Environment: BUILD_DIR (default build), BENCH_DIR (default $BUILD_DIR/bench-work),
# JOBS (default: the number of cores), SOFFICE (default soffice), REPEAT (default 3).
# Needs /usr/bin/time (Debian package "time").
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR=${BUILD_DIR:-build}
BENCH_DIR=${BENCH_DIR:-$BUILD_DIR/bench-work}
JOBS=${JOBS:-$(nproc)}
SOFFICE=${SOFFICE:-soffice}
REPEAT=${REPEAT:-3}
parts=("$@")
[ ${#parts[@]} -eq 0 ] && parts=(single small mid large)

if [ ! -x /usr/bin/time ]; then
  echo "bench: /usr/bin/time is missing (install the Debian package \"time\")" >&2
  exit 2
fi

source bench/common.sh
bench_setup tessaly_bench_window
mkdir -p "$corpus/single"
cp -f "$corpus/small/small-001.ods" "$corpus/single/"

# Private profiles, created before any timing: the first start of an office on a new
# profile spends seconds creating it, which neither side pays again.
export TESSALY_OFFICE_PROFILES=$BENCH_DIR/profiles-tessaly
fresh_profile=$BENCH_DIR/profile-office-fresh
setup_profile=$BENCH_DIR/profile-office-setup
warm=$BENCH_DIR/warm-up
rm -rf "$warm" "$fresh_profile" "$setup_profile" && mkdir -p "$warm"
mapfile -t warm_files < <(ls "$corpus"/small/*.ods | head -n "$JOBS")
"$TESSALY" convert --no-server --quiet --jobs "$JOBS" --out "$warm" "${warm_files[@]}" >/dev/null 2>&1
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
# User and system time of the process and of every process it waited for: the offices.
cpu_of() {
  awk -v u="$(time_field "$1" 'User time (seconds)')" -v s="$(time_field "$1" 'System time (seconds)')" \
    'BEGIN { printf "%.2f", u + s }'
}
peak_of() { time_field "$1" 'Maximum resident set size (kbytes)'; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
most() { printf '%s\n' "$@" | sort -g | tail -n 1; }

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

row() {  # corpus files tool wall cpu peak-kib [own-kib]
  awk -v part="$1" -v n="$2" -v tool="$3" -v wall="$4" -v cpu="$5" -v peak="$6" -v own="${7:-}" 'BEGIN {
    printf "%-6s %5d  %-24s %9.2f %9.2f %8.1f %12.0f %12s\n", part, n, tool, wall, cpu, n / wall,
      peak / 1024, own == "" ? "-" : sprintf("%.1f", own / 1024) }'
}

ours_command="$TESSALY convert --no-server --quiet --jobs $JOBS --out OUT SOURCES"
office_command="$SOFFICE -env:UserInstallation=file://PROFILE --headless --convert-to \"html:HTML (StarCalc)\" --outdir OUT SOURCES/*.ods"
echo "Load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '\n%-6s %5s  %-24s %9s %9s %8s %12s %12s\n' corpus files tool "wall (s)" "cpu (s)" files/s "peak MB (1)" "ours MB (2)"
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

  our_walls=() our_cpus=() our_peaks=() own_peaks=()
  setup_walls=() setup_cpus=() setup_peaks=() fresh_walls=() fresh_cpus=() fresh_peaks=()
  for ((run = 1; run <= REPEAT; run++)); do
    /usr/bin/time -v -o "$BENCH_DIR/time.txt" \
      "$TESSALY" convert --no-server --quiet --jobs "$JOBS" --out "$ours" --json "$BENCH_DIR/tessaly-$part.json" \
      "$source_dir" >/dev/null 2>"$BENCH_DIR/tessaly-$part.log" || true
    our_walls+=("$(wall_of "$BENCH_DIR/time.txt")")
    our_cpus+=("$(cpu_of "$BENCH_DIR/time.txt")")
    our_peaks+=("$(peak_of "$BENCH_DIR/time.txt")")
    own_peaks+=("$(sed -n 's/.*"peak_memory_kib": *\([0-9]*\).*/\1/p' "$BENCH_DIR/tessaly-$part.json")")
    for kind in setup fresh; do
      profile=$setup_profile out=$setup
      [ "$kind" = fresh ] && profile=$fresh_profile out=$fresh
      /usr/bin/time -v -o "$BENCH_DIR/time.txt" \
        "$SOFFICE" "-env:UserInstallation=file://$profile" --headless \
        --convert-to "html:HTML (StarCalc)" --outdir "$out" "$source_dir"/*.ods \
        >/dev/null 2>"$BENCH_DIR/office-$kind-$part.log" || true
      if [ "$kind" = setup ]; then
        setup_walls+=("$(wall_of "$BENCH_DIR/time.txt")")
        setup_cpus+=("$(cpu_of "$BENCH_DIR/time.txt")")
        setup_peaks+=("$(peak_of "$BENCH_DIR/time.txt")")
      else
        fresh_walls+=("$(wall_of "$BENCH_DIR/time.txt")")
        fresh_cpus+=("$(cpu_of "$BENCH_DIR/time.txt")")
        fresh_peaks+=("$(peak_of "$BENCH_DIR/time.txt")")
      fi
    done
  done

  our_wall=$(median "${our_walls[@]}") our_cpu=$(median "${our_cpus[@]}")
  setup_wall=$(median "${setup_walls[@]}") setup_cpu=$(median "${setup_cpus[@]}")
  fresh_wall=$(median "${fresh_walls[@]}") fresh_cpu=$(median "${fresh_cpus[@]}")
  own_peak=$(most "${own_peaks[@]}")
  row "$part" "$count" "tessaly --jobs $JOBS" "$our_wall" "$our_cpu" "$(most "${our_peaks[@]}")" "$own_peak"
  row "$part" "$count" "soffice, set-up profile" "$setup_wall" "$setup_cpu" "$(most "${setup_peaks[@]}")"
  row "$part" "$count" "soffice, fresh profile" "$fresh_wall" "$fresh_cpu" "$(most "${fresh_peaks[@]}")"
  echo "       runs (wall s): tessaly ${our_walls[*]} | set-up ${setup_walls[*]} | fresh ${fresh_walls[*]}"

  our_done=$(ls "$ours"/*.html 2>/dev/null | wc -l)
  their_done=$(ls "$setup"/*.html 2>/dev/null | wc -l)
  different=$(count_different "$ours" "$setup")
  summary+=("$(awk -v part="$part" -v ow="$our_wall" -v sw="$setup_wall" -v fw="$fresh_wall" \
      -v oc="$our_cpu" -v sc="$setup_cpu" -v own="$own_peak" -v od="$our_done" -v td="$their_done" \
      -v n="$count" -v diff="$different" 'BEGIN {
    printf "%-6s %.2fx the office converter'"'"'s speed on a set-up profile (%.2fx on a fresh one); processor time %.2f s vs %.2f s; converted %d/%d (office %d/%d); %d different; our process peak %.1f MB",
      part, sw / ow, fw / ow, oc, sc, od, n, td, n, diff, own / 1024 }')")
done

if [ "$window" = yes ]; then
  echo
  "$BUILD_DIR/tessaly_bench_window" "$corpus/small" 20 2>/dev/null || true
fi

echo
echo "(1) largest single process of the run, offices included (/usr/bin/time -v)"
echo "(2) tessaly's own process without its offices (peak_memory_kib of --json)"
echo "wall and cpu: medians of $REPEAT runs of each side, taken in turns; cpu is user + system"
echo "time of the command and every process it waited for (the offices); peaks: the largest."
echo "Commands: $ours_command"
echo "          $office_command"
echo
printf '%s\n' "${summary[@]}"
echo
echo "Goals against the set-up profile: single >= 3x, small >= 2.5x, mid >= 1.7x; our process <= 100 MB."
echo "Load average when done: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "Logs and reports: $BENCH_DIR"
