#!/usr/bin/env bash
# Builds Corvane and runs its main job: writing a program file into a board, here a simulated
# 40-pin TIKO module, on the console. The log shows loading, sending and the exit code.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
set +e
build/corvane --simulate tiko40 --sim-fast --headless -tiko40 examples/blink-18f4455.hex
status=$?
set -e
echo "corvane exited with $status"
exit "$status"
