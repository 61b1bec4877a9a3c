#!/usr/bin/env bash
# Configures and builds Corvane in ./build (or $BUILD_DIR).
#   scripts/build.sh                  everything: the program, the tests and the benchmarks
#   scripts/build.sh corvane          only the named targets
# WITH_TESTS=OFF configures without the tests and benchmarks (what scripts/demo.sh does), so
# the build needs only the packages of a plain scripts/install-deps.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
WITH_TESTS=${WITH_TESTS:-ON}
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" \
  -DCORVANE_BUILD_TESTS="$WITH_TESTS" -DCORVANE_BUILD_BENCH="$WITH_TESTS" >/dev/null
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build "$BUILD_DIR" -j"$(nproc)" "${targets[@]}"
