#!/usr/bin/env bash
# Configures and builds Corvane in ./build (or $BUILD_DIR).
#   scripts/build.sh                  everything: the program, the tests and the benchmarks
#   scripts/build.sh corvane          only the named targets
# WITH_TESTS=OFF configures without the tests and benchmarks (what scripts/demo.sh does), so
# the build needs only the packages of a plain scripts/install-deps.sh.
# The build is kept free of compiler warnings: a warning is repeated at the end, and with
# STRICT=1 (scripts/run-tests.sh, which CI runs) it fails the build. Cached compilations repeat
# their warnings, so a build from the cache is checked as well.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
WITH_TESTS=${WITH_TESTS:-ON}
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" \
  -DCORVANE_BUILD_TESTS="$WITH_TESTS" -DCORVANE_BUILD_BENCH="$WITH_TESTS" >/dev/null
targets=()
for t in "$@"; do targets+=(--target "$t"); done
log="$BUILD_DIR/build-output.log"
cmake --build "$BUILD_DIR" -j"$(nproc)" "${targets[@]}" 2>&1 | tee "$log"
if ! warnings=$(scripts/check-warnings.sh "$log"); then
  echo "build.sh: the build has compiler warnings:" >&2
  echo "$warnings" >&2
  if [ "${STRICT:-0}" = 1 ]; then
    echo "build.sh: STRICT=1: failing on them (fix the code, or silence the one line with a" \
      "comment saying why the compiler is wrong)" >&2
    exit 1
  fi
fi
