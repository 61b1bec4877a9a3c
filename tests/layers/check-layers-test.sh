#!/usr/bin/env bash
# The layer check on a small tree: it passes while every include follows the rules, and names
# each broken rule (an upward include, a folder without a rule) once one is broken.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
check="$here/../../scripts/check-layers.sh"
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
cp -r "$here/tree/src" "$work/src"
rm -r "$work/src/extra"; sed -i '/extra/d' "$work/src/main.cpp"
out=$("$check" "$work/src" "$here/rules.md") || { echo "FAIL: a clean tree was refused: $out"; exit 1; }
echo "$out" | grep -q "layer rules hold: 3 files checked" || { echo "FAIL: $out"; exit 1; }

cp -r "$here/tree/src/extra" "$work/src/"
printf '#include "USB/framework/Bus.h"\n' >> "$work/src/USB/protocol/Frame.h"
if out=$("$check" "$work/src" "$here/rules.md"); then echo "FAIL: broken rules passed: $out"; exit 1; fi
for want in \
  'src/USB/protocol/Frame.h:3: includes USB/framework/Bus.h, but src/USB/protocol may not include src/USB/framework' \
  'no rule for src/extra (extra/Loose.h)' \
  '2 broken layer rule(s)'; do
  grep -qF "$want" <<<"$out" || { echo "FAIL: missing '$want' in: $out"; exit 1; }
done
echo "check-layers-test: passed"
