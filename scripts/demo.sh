#!/usr/bin/env bash
# Builds the program (only the corvane target, with its progress shown) and runs its main job:
# writing a program file into a board, here the example program into a simulated 40-pin TIKO
# module, on the console. The log shows loading and sending.
set -euo pipefail
cd "$(dirname "$0")/.."
echo "Building corvane in build/ ..."
WITH_TESTS=OFF scripts/build.sh corvane
set +e
build/corvane --simulate tiko40 --sim-fast --headless -tiko40 examples/blink.hex
status=$?
set -e
echo "corvane exited with $status"
exit "$status"
