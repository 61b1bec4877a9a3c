#!/usr/bin/env bash
# Builds Corvane and runs its main job. Until the board front ends arrive, that
# is loading the example program, converting it to the other two formats and
# showing what each holds.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh >/dev/null
corvane=build/corvane
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

$corvane --version
echo
echo "== examples/blink.hex (PIC18F4455 program at 0x800, configuration at 0x300000)"
$corvane --info examples/blink.hex
echo
echo "== converted to S-records: blink.s19"
$corvane --convert examples/blink.hex "$out/blink.s19"
head -n 4 "$out/blink.s19"
echo "..."
echo
echo "== converted to binary: blink.bin"
$corvane --convert examples/blink.hex "$out/blink.bin"
echo "$(stat -c %s "$out/blink.bin") bytes from 0x800 to 0x3000FF, 0xFF where the program has nothing:"
od -A x -t x1 -N 64 "$out/blink.bin"
echo
echo "== back from S-records to HEX: the same program"
$corvane --convert "$out/blink.s19" "$out/back.hex"
$corvane --info "$out/back.hex" | tail -n +2
