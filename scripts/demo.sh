#!/usr/bin/env bash
# Builds Corvane and runs its main job.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
build/corvane --version
