#!/usr/bin/env bash
# The warning check on build outputs: a clean build passes; a compiler warning (coloured as GCC
# writes it to a terminal, or plain) and a linker warning fail it and are listed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
check="$here/../../scripts/check-warnings.sh"
clean=$'[ 50%] Building CXX object CMakeFiles/x.dir/a.cpp.o\n[100%] Linking CXX executable x\n'
out=$(printf '%s' "$clean" | "$check") || { echo "FAIL: a clean build was refused: $out"; exit 1; }

esc=$'\x1b'
coloured="../src/Files/HexText.h:84:16: ${esc}[01;35m${esc}[Kwarning: ${esc}[m${esc}[Kwriting 2 bytes into a region of size 0 [${esc}[01;35m${esc}[K-Wstringop-overflow=${esc}[m${esc}[K]"
for build in "$clean$coloured" \
  "$clean../src/a.cpp:3:1: warning: unused variable 'x' [-Wunused-variable]" \
  "$clean/usr/bin/ld: warning: x.o: missing .note.GNU-stack section"; do
  if out=$(printf '%s\n' "$build" | "$check"); then echo "FAIL: a warning passed: $build"; exit 1; fi
  grep -q 'warning: ' <<<"$out" || { echo "FAIL: the warning is not listed: $out"; exit 1; }
  grep -q '^check-warnings: 1 warning line(s)$' <<<"$out" || { echo "FAIL: $out"; exit 1; }
done
grep -qF 'HexText.h:84:16: warning: writing 2 bytes' <<<"$(printf '%s\n' "$coloured" | "$check" || true)" ||
  { echo "FAIL: the coloured warning is not listed plainly"; exit 1; }
echo "check-warnings-test: passed"
