#!/usr/bin/env bash
# Builds Corvane and runs the whole test suite, then the kernel lab's short set (skipped, with
# the reason, where the lab cannot run: no QEMU or no kernel package to fetch). A compiler warning
# fails the build (STRICT=1 of scripts/build.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
STRICT=1 scripts/build.sh
BUILD_DIR=${BUILD_DIR:-build}
ctest --test-dir "$BUILD_DIR" --output-on-failure -j"$(nproc)"
status=0
LAB_TIMEOUT=${LAB_TIMEOUT:-420} scripts/kernel-tests.sh short || status=$?
if [ "$status" -eq 77 ]; then
  echo "run-tests: the kernel lab was skipped (see above)"
  status=0
fi
exit "$status"
