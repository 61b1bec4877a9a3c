#!/usr/bin/env bash
# Whole-process comparison on one 16 MiB image (about 44 MiB of Intel HEX):
#   corvane --convert big.hex big.bin   against   objcopy -I ihex -O binary big.hex big.bin
# Each is run RUNS times (default 5); the best wall time, the best CPU time and
# the largest peak resident memory (all from /usr/bin/time -v) are reported.
# CPU time is the fairer figure on a busy machine. Both outputs must be equal.
set -euo pipefail
cd "$(dirname "$0")/.."
RUNS=${RUNS:-5}
[ -x build/corvane ] || scripts/build.sh >/dev/null
corvane=$(pwd)/build/corvane
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"

# The image: 16 MiB of pseudo-random bytes from address 0, written as HEX by
# srec_cat (independent of Corvane's writer), 16 data bytes a record.
head -c $((16 << 20)) /dev/urandom > image.bin
srec_cat image.bin -binary -o big.hex -intel -address-length=4 -line-length=44
echo "image: $(stat -c %s image.bin) bytes; big.hex: $(stat -c %s big.hex) bytes"

# measure NAME COMMAND...: best wall seconds, best CPU seconds (user + system)
# and largest peak resident KiB over RUNS runs.
measure() {
  local name=$1; shift
  local best="" bestcpu="" peak=0
  for _ in $(seq "$RUNS"); do
    rm -f big.bin
    /usr/bin/time -v "$@" 2> time.txt >/dev/null
    local wall cpu kib
    wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {n=split($2,p,":"); s=0; for(i=1;i<=n;i++) s=s*60+p[i]; print s}' time.txt)
    cpu=$(awk -F': ' '/User time|System time/ {s+=$2} END {print s}' time.txt)
    kib=$(awk -F': ' '/Maximum resident set size/ {print $2}' time.txt)
    if [ -z "$best" ] || awk "BEGIN{exit !($wall < $best)}"; then best=$wall; fi
    if [ -z "$bestcpu" ] || awk "BEGIN{exit !($cpu < $bestcpu)}"; then bestcpu=$cpu; fi
    if [ "$kib" -gt "$peak" ]; then peak=$kib; fi
  done
  cp big.bin "$name.bin"
  printf '%-8s wall %5.2f s   cpu %5.2f s   peak %6d KiB (%.2f x image)\n' "$name" "$best" \
    "$bestcpu" "$peak" "$(awk "BEGIN{print $peak * 1024 / (16 * 1048576)}")"
  eval "${name}_wall=$best ${name}_cpu=$bestcpu"
}

measure objcopy objcopy -I ihex -O binary big.hex big.bin
measure corvane "$corvane" --convert big.hex big.bin
cmp objcopy.bin corvane.bin
cmp image.bin corvane.bin
echo "outputs equal; corvane is $(awk "BEGIN{printf \"%.1f\", $objcopy_wall / $corvane_wall}")x faster" \
  "than objcopy in wall time, $(awk "BEGIN{printf \"%.1f\", $objcopy_cpu / $corvane_cpu}")x in CPU time" \
  "(machine load: $(cut -d' ' -f1 /proc/loadavg))"
