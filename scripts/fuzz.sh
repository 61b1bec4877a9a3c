#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer in ./build-fuzz, then runs each named target (all
# when none is named) for FUZZ_SECONDS seconds (default 300), one after another.
# Runs start from the seeds in fuzz/seeds/<target>/ (first byte: image block
# size and pre-fill, see fuzz/FuzzReader.h); corpora grow in
# fuzz/corpus-<target>/ (not committed); crashes land in build-fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/install-packages.sh clang libclang-rt-14-dev
BUILD_DIR=${FUZZ_BUILD_DIR:-build-fuzz}
SECONDS_EACH=${FUZZ_SECONDS:-300}
CXX=clang++ cmake -S . -B "$BUILD_DIR" -DCORVANE_FUZZ=ON -DCORVANE_BUILD_TESTS=OFF \
  -DCORVANE_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for src in fuzz/*.cpp; do targets+=("$(basename "$src" .cpp)"); done
fi
cmake --build "$BUILD_DIR" -j2 --target "${targets[@]}"
mkdir -p "$BUILD_DIR/artifacts"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
for t in "${targets[@]}"; do
  mkdir -p "fuzz/corpus-$t"
  dict=()
  if [ -f "fuzz/$t.dict" ]; then dict=(-dict="fuzz/$t.dict"); fi
  echo "== $t: ${SECONDS_EACH}s"
  "$BUILD_DIR/$t" -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=2048 "${dict[@]}" \
    -artifact_prefix="$BUILD_DIR/artifacts/$t-" "fuzz/corpus-$t" "fuzz/seeds/$t" 2>&1 | tail -n 4
done
