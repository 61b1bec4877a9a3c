#!/usr/bin/env bash
# Whole-process comparison of the four conversions on one image (16 MiB by default, about 44 MiB
# of Intel HEX): corvane --convert against objcopy and srec_cat, with the input/output floor
# measured in the same run (dd reading the input from the page cache, dd writing an output of the
# same size). Every command runs RUNS times (default 5); the table gives the minimum and median
# wall and CPU (user + system) times and the largest peak resident memory (from /usr/bin/time),
# then corvane's ratios: CPU against the floor, and the peers' CPU and wall against corvane's.
# CPU time is the fairer figure on a busy machine. The outputs are checked: every binary output
# must equal the image, and every HEX or S-record output must convert back to it.
#
#   MIB=16 RUNS=5 bench/compare-objcopy.sh
#   SIZES="1 16 64 256" bench/compare-objcopy.sh     # corvane's HEX->BIN CPU time per size
set -euo pipefail
cd "$(dirname "$0")/.."
RUNS=${RUNS:-5}
MIB=${MIB:-16}
[ -x build/corvane ] || scripts/build.sh >/dev/null
corvane=$(pwd)/build/corvane
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"

# make_inputs MIB: image.bin of pseudo-random bytes from address 0, and big.hex and big.s19
# written by srec_cat (independent of Corvane's writers), 16 data bytes a record.
make_inputs() {
  head -c $(($1 << 20)) /dev/urandom > image.bin
  srec_cat image.bin -binary -o big.hex -intel -address-length=4 -line-length=44
  srec_cat image.bin -binary -o big.s19 -motorola -address-length=4 -line-length=46 \
    ${S19_OPTIONS:-}
}

# run_times COMMAND...: RUNS runs; sets wall_min wall_med cpu_min cpu_med peak (KiB). CPU time
# and peak memory come from the child's resource usage (microseconds, unlike /usr/bin/time).
run_times() {
  read -r wall_min wall_med cpu_min cpu_med peak < <(python3 - "$RUNS" "$@" <<'PY'
import os, statistics, subprocess, sys, time
runs, cmd = int(sys.argv[1]), sys.argv[2:]
walls, cpus, peak = [], [], 0
for _ in range(runs):
    for name in os.listdir('.'):
        if name.startswith('out.'):
            os.remove(name)
    start = time.monotonic()
    pid = os.fork()
    if pid == 0:
        fd = os.open(os.devnull, os.O_WRONLY)
        os.dup2(fd, 1)
        os.dup2(os.open('err.txt', os.O_WRONLY | os.O_CREAT | os.O_TRUNC), 2)
        os.execvp(cmd[0], cmd)
    _, status, usage = os.wait4(pid, 0)
    walls.append(time.monotonic() - start)
    if status != 0:
        sys.stderr.write(open('err.txt').read() + 'failed: ' + ' '.join(cmd) + '\n')
        sys.exit(1)
    cpus.append(usage.ru_utime + usage.ru_stime)
    peak = max(peak, usage.ru_maxrss)
print(min(walls), statistics.median_low(walls), min(cpus), statistics.median_low(cpus), peak)
PY
  )
  [ -n "$peak" ] || exit 1
}

# as_binary FILE: the image the file holds, as raw binary (for checking outputs).
as_binary() {
  case "$1" in
    *.bin) cat "$1" ;;
    *.hex) srec_cat "$1" -intel -o - -binary ;;
    *.s19) srec_cat "$1" -motorola -o - -binary ;;
  esac
}

row() {
  printf '%-10s %-9s wall %6.4f / %6.4f s   cpu %6.4f / %6.4f s   peak %7d KiB\n' \
    "$1" "$2" "$wall_min" "$wall_med" "$cpu_min" "$cpu_med" "$peak"
}

if [ -n "${SIZES:-}" ]; then
  echo "corvane --convert big.hex out.bin, CPU per size (min of $RUNS runs):"
  for size in $SIZES; do
    make_inputs "$size"
    run_times "$corvane" --convert big.hex out.bin
    printf '%5d MiB  cpu %7.3f s  (%.4f s/MiB)   peak %7d KiB (%.3f x image)\n' "$size" \
      "$cpu_min" "$(awk "BEGIN{print $cpu_min / $size}")" "$peak" \
      "$(awk "BEGIN{print $peak / ($size * 1024)}")"
  done
  exit 0
fi

make_inputs "$MIB"
echo "image: $(stat -c %s image.bin) bytes; big.hex: $(stat -c %s big.hex) bytes;" \
  "big.s19: $(stat -c %s big.s19) bytes; $RUNS runs each; times are min / median"

declare -A objcopy_fmt=([hex]=ihex [s19]=srec [bin]=binary)
declare -A srec_fmt=([hex]=-intel [s19]=-motorola [bin]=-binary)
for pair in "big.hex bin" "big.s19 bin" "image.bin hex" "big.hex s19"; do
  read -r in outext <<<"$pair"
  inext=${in##*.}
  out=out.$outext
  echo
  echo "== ${inext^^} -> ${outext^^}"
  # The floor: reading the input from the page cache, writing an output of corvane's size.
  "$corvane" --convert "$in" "$out" >/dev/null
  outsize=$(stat -c %s "$out")
  run_times dd if="$in" of=/dev/null bs=1M status=none
  read_cpu=$cpu_min read_wall=$wall_min
  run_times dd if=/dev/zero of="$out" bs=1M count=$(( (outsize + 1048575) / 1048576 )) status=none
  floor_cpu=$(awk "BEGIN{print $read_cpu + $cpu_min}")
  floor_wall=$(awk "BEGIN{print $read_wall + $wall_min}")
  printf '%-10s %-9s wall %6.4f s              cpu %6.4f s\n' floor "(dd+dd)" "$floor_wall" "$floor_cpu"

  run_times "$corvane" --convert "$in" "$out"
  row corvane "" ; c_cpu=$cpu_min c_wall=$wall_min c_peak=$peak
  cmp -s <(as_binary "$out") image.bin || { echo "corvane output differs" >&2; exit 1; }

  run_times objcopy -I "${objcopy_fmt[$inext]}" -O "${objcopy_fmt[$outext]}" "$in" "$out"
  row objcopy "" ; o_cpu=$cpu_min o_wall=$wall_min
  cmp -s <(as_binary "$out") image.bin || { echo "objcopy output differs" >&2; exit 1; }

  run_times srec_cat "$in" "${srec_fmt[$inext]}" -o "$out" "${srec_fmt[$outext]}"
  row srec_cat "" ; s_cpu=$cpu_min s_wall=$wall_min
  cmp -s <(as_binary "$out") image.bin || { echo "srec_cat output differs" >&2; exit 1; }

  awk -v c="$c_cpu" -v cw="$c_wall" -v f="$floor_cpu" -v o="$o_cpu" -v ow="$o_wall" \
      -v s="$s_cpu" -v sw="$s_wall" -v p="$c_peak" -v mib="$MIB" 'BEGIN {
    m = (c > 0.001) ? c : 0.001; mw = (cw > 0.001) ? cw : 0.001
    printf "corvane: cpu %.2f x floor; objcopy %.1f x corvane cpu (%.1f x wall); srec_cat %.1f x cpu (%.1f x wall); peak %.3f x image + %.1f MiB\n",
      c / f, o / m, ow / mw, s / m, sw / mw, p / (mib * 1024), (p - mib * 1024 * 1.1) / 1024 }'
done
echo
echo "machine load: $(cut -d' ' -f1-3 /proc/loadavg)"
