#!/usr/bin/env bash
# Whole-process comparison of the four conversions on one image (16 MiB by default, about 44 MiB
# of Intel HEX): corvane --convert against objcopy and srec_cat, with the input/output floor
# measured in the same run. The floor is what any converter must at least do through the page
# cache: `dd` reading the input (to /dev/null) plus `dd` writing an output of exactly corvane's
# output size (from /dev/zero), in blocks of 1 MiB; two process starts of a small program are in
# it, the image in memory, the formatting and the output's fsync are not. A second floor adds the
# fsync that ends corvane's save (`dd conv=fsync`), for comparison. Every command runs
# RUNS times (default 5); the table gives the minimum and median wall and CPU (user + system)
# times, and the peak resident memory of one more run under /usr/bin/time. Then the ratios, from
# the minima and from the medians: corvane's CPU against the floor, the peers' CPU and wall
# against corvane's, and the peers' CPU against the floor (no program can be faster than the
# floor, so a peer at N x floor bounds what any ratio to it can be). CPU time is the fairer figure
# on a busy machine. Then corvane against the floor once more in paired rounds (the floor, then
# corvane, RUNS times): the median of the rounds' ratios, which a change in the machine's speed
# during the run does not skew. The outputs are checked: every binary output must equal the image, and every
# HEX or S-record output must convert back to it.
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

# run_times COMMAND...: RUNS runs, then one more for the peak memory; sets wall_min wall_med
# cpu_min cpu_med (seconds, from the child's resource usage: microseconds, unlike /usr/bin/time)
# and peak (KiB, from /usr/bin/time: a child started from this script's interpreter would report
# the interpreter's resident memory when that is larger).
run_times() {
  read -r wall_min wall_med cpu_min cpu_med < <(python3 - "$RUNS" "$@" <<'PY'
import os, statistics, sys, time
runs, cmd = int(sys.argv[1]), sys.argv[2:]
walls, cpus = [], []
for _ in range(runs):
    for name in os.listdir('.'):
        if name.startswith('out.'):
            os.remove(name)
    # posix_spawn, not fork: a forked child would be billed for tearing down its copy of
    # this interpreter (about 10 ms of CPU), which is no part of the command measured.
    start = time.monotonic()
    pid = os.posix_spawnp(cmd[0], cmd, os.environ, file_actions=[
        (os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0),
        (os.POSIX_SPAWN_OPEN, 2, 'err.txt', os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)])
    _, status, usage = os.wait4(pid, 0)
    walls.append(time.monotonic() - start)
    if status != 0:
        sys.stderr.write(open('err.txt').read() + 'failed: ' + ' '.join(cmd) + '\n')
        sys.exit(1)
    cpus.append(usage.ru_utime + usage.ru_stime)
print(min(walls), statistics.median_low(walls), min(cpus), statistics.median_low(cpus))
PY
  )
  [ -n "$cpu_med" ] || exit 1
  rm -f out.*
  /usr/bin/time -f %M -o peak.txt "$@" >/dev/null 2>err.txt
  peak=$(tail -n 1 peak.txt)
}

# as_binary FILE: the image the file holds, as raw binary (for checking outputs).
as_binary() {
  case "$1" in
    *.bin) cat "$1" ;;
    *.hex) srec_cat "$1" -intel -o - -binary ;;
    *.s19) srec_cat "$1" -motorola -o - -binary ;;
  esac
}

# paired_ratio IN OUT OUTSIZE: RUNS rounds, each of the floor (dd read, dd write) and then
# corvane --convert IN OUT; sets pr_med pr_min pr_max, the median, least and greatest of the
# rounds' CPU ratios corvane / floor. Measured side by side in each round, so a change in the
# machine's speed during the run (other guests on the host, a build beside it) moves both.
paired_ratio() {
  read -r pr_med pr_min pr_max < <(python3 - "$RUNS" "$corvane" "$@" <<'PY'
import os, statistics, sys
runs, corvane, src, out, size = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5]
def cpu(cmd):
    pid = os.posix_spawnp(cmd[0], cmd, os.environ, file_actions=[
        (os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0),
        (os.POSIX_SPAWN_OPEN, 2, os.devnull, os.O_WRONLY, 0)])
    _, status, usage = os.wait4(pid, 0)
    if status != 0:
        sys.exit('failed: ' + ' '.join(cmd))
    return usage.ru_utime + usage.ru_stime
ratios = []
for _ in range(runs):
    floor = cpu(['dd', 'if=' + src, 'of=/dev/null', 'bs=1M', 'status=none'])
    os.path.exists(out) and os.remove(out)
    floor += cpu(['dd', 'if=/dev/zero', 'of=' + out, 'bs=1M', 'count=' + size,
                  'iflag=count_bytes', 'status=none'])
    os.remove(out)
    ratios.append(cpu([corvane, '--convert', src, out]) / max(floor, 1e-4))
print(statistics.median(ratios), min(ratios), max(ratios))
PY
  )
  [ -n "$pr_max" ] || exit 1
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
run_times "$corvane" --version
printf 'corvane --version (the process start in every corvane figure): cpu %6.4f / %6.4f s\n' \
  "$cpu_min" "$cpu_med"

declare -A objcopy_fmt=([hex]=ihex [s19]=srec [bin]=binary)
declare -A srec_fmt=([hex]=-intel [s19]=-motorola [bin]=-binary)
for pair in "big.hex bin" "big.s19 bin" "image.bin hex" "big.hex s19"; do
  read -r in outext <<<"$pair"
  inext=${in##*.}
  out=out.$outext
  echo
  echo "== ${inext^^} -> ${outext^^}"
  "$corvane" --convert "$in" "$out" >/dev/null
  outsize=$(stat -c %s "$out")
  run_times dd if="$in" of=/dev/null bs=1M status=none
  read -r r_cpu r_cpu_med r_wall r_wall_med <<<"$cpu_min $cpu_med $wall_min $wall_med"
  run_times dd if=/dev/zero of="$out" bs=1M count="$outsize" iflag=count_bytes status=none
  read -r f_cpu f_cpu_med f_wall f_wall_med < <(awk "BEGIN{print $r_cpu + $cpu_min, \
    $r_cpu_med + $cpu_med, $r_wall + $wall_min, $r_wall_med + $wall_med}")
  printf '%-10s %-9s wall %6.4f / %6.4f s   cpu %6.4f / %6.4f s\n' floor "(dd+dd)" \
    "$f_wall" "$f_wall_med" "$f_cpu" "$f_cpu_med"
  # The same output written durably, as corvane writes it (its save ends in fsync).
  run_times dd if=/dev/zero of="$out" bs=1M count="$outsize" iflag=count_bytes status=none \
    conv=fsync
  read -r d_cpu d_cpu_med < <(awk "BEGIN{print $r_cpu + $cpu_min, $r_cpu_med + $cpu_med}")
  printf '%-10s %-9s cpu %6.4f / %6.4f s\n' floor "+fsync" "$d_cpu" "$d_cpu_med"

  paired_ratio "$in" "$out" "$outsize"
  run_times "$corvane" --convert "$in" "$out"
  row corvane ""
  read -r c_cpu c_cpu_med c_wall c_wall_med c_peak <<<"$cpu_min $cpu_med $wall_min $wall_med $peak"
  cmp -s <(as_binary "$out") image.bin || { echo "corvane output differs" >&2; exit 1; }

  run_times objcopy -I "${objcopy_fmt[$inext]}" -O "${objcopy_fmt[$outext]}" "$in" "$out"
  row objcopy ""
  read -r o_cpu o_cpu_med o_wall o_wall_med <<<"$cpu_min $cpu_med $wall_min $wall_med"
  cmp -s <(as_binary "$out") image.bin || { echo "objcopy output differs" >&2; exit 1; }

  run_times srec_cat "$in" "${srec_fmt[$inext]}" -o "$out" "${srec_fmt[$outext]}"
  row srec_cat ""
  read -r s_cpu s_cpu_med s_wall s_wall_med <<<"$cpu_min $cpu_med $wall_min $wall_med"
  cmp -s <(as_binary "$out") image.bin || { echo "srec_cat output differs" >&2; exit 1; }

  awk -v c="$c_cpu $c_cpu_med" -v cw="$c_wall $c_wall_med" -v f="$f_cpu $f_cpu_med" \
      -v o="$o_cpu $o_cpu_med" -v ow="$o_wall $o_wall_med" -v s="$s_cpu $s_cpu_med" \
      -v sw="$s_wall $s_wall_med" -v fw="$f_wall $f_wall_med" -v p="$c_peak" -v mib="$MIB" \
      -v d="$d_cpu $d_cpu_med" -v prs="$pr_med $pr_min $pr_max" '
    # "a / b" of the minima and of the medians
    function r(a, b, fmt,  x, y) {
      split(a, x); split(b, y)
      return sprintf(fmt " / " fmt, x[1] / (y[1] > 0.0001 ? y[1] : 0.0001),
                     x[2] / (y[2] > 0.0001 ? y[2] : 0.0001))
    }
    BEGIN {
      split(prs, pr)
      printf "cpu  (min / median): corvane %s x floor; objcopy %s x corvane, %s x floor; srec_cat %s x corvane, %s x floor\n",
        r(c, f, "%.2f"), r(o, c, "%.1f"), r(o, f, "%.1f"), r(s, c, "%.1f"), r(s, f, "%.1f")
      printf "cpu  (min / median): corvane %s x the floor with fsync\n", r(c, d, "%.2f")
      printf "cpu  (paired rounds): corvane %.2f x floor (median; least %.2f, greatest %.2f)\n",
        pr[1], pr[2], pr[3]
      printf "wall (min / median): corvane %s x floor; objcopy %s x corvane; srec_cat %s x corvane\n",
        r(cw, fw, "%.2f"), r(ow, cw, "%.1f"), r(sw, cw, "%.1f")
      printf "corvane peak: %.3f x image + %.1f MiB (%d KiB)\n", p / (mib * 1024),
        (p - mib * 1024 * 1.1) / 1024, p
    }'
done
echo
echo "machine load: $(cut -d' ' -f1-3 /proc/loadavg)"
