#!/usr/bin/env bash
# Reads a build's output (a file, or standard input) and lists the compiler and linker warnings
# in it; exits 1 when there is one, 0 when there is none. The compilers colour their messages, so
# escape sequences are taken out first.
#   scripts/check-warnings.sh build/build-output.log
set -euo pipefail
if warnings=$(sed 's/\x1b\[[0-9;]*[mK]//g' "${1:-/dev/stdin}" | grep -E '(^|: )warning: '); then
  echo "$warnings"
  echo "check-warnings: $(wc -l <<<"$warnings") warning line(s)"
  exit 1
fi
