# What every benchmark does first; sourced from the top of the checkout with BUILD_DIR and
# BENCH_DIR set. Builds `tessaly`, the corpus writer and any further TARGETs, makes
# BENCH_DIR absolute, writes the corpus once, and sets TESSALY (the program), corpus (its
# folder) and single (its first small sheet).
# Usage: bench_setup [TARGET...]
bench_setup() {
  mkdir -p "$BENCH_DIR"
  BENCH_DIR=$(cd "$BENCH_DIR" && pwd)
  cmake -S . -B "$BUILD_DIR" -G Ninja >/dev/null
  cmake --build "$BUILD_DIR" --target tessaly tessaly_bench_corpus "$@" >/dev/null
  TESSALY=$(cd "$BUILD_DIR" && pwd)/tessaly
  corpus=$BENCH_DIR/corpus
  if [ ! -f "$corpus/.complete" ]; then
    echo "Writing the corpus into $corpus ..."
    rm -rf "$corpus"
    "$BUILD_DIR/tessaly_bench_corpus" "$corpus"
    touch "$corpus/.complete"
  fi
  single=$corpus/small/small-001.ods
}
