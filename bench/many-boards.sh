#!/usr/bin/env bash
# Boards written at once: eight simulated TIKO 40P boards written with --all in real time (no
# --sim-fast) against one board alone, RUNS times each (default 3). Prints the best and median
# wall times, the ratio of the medians (eight boards over one), and the CPU time (user + system)
# per board as a share of one core over the run's wall time.
set -euo pipefail
cd "$(dirname "$0")/.."
RUNS=${RUNS:-3}
BOARDS=${BOARDS:-8}
scripts/build.sh corvane >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
list=$(printf 'tiko40;%.0s' $(seq "$BOARDS"))
list=${list%;}

# run NAME BOARDS ARGS...: appends "wall cpu" of one run to $work/NAME.
run() {
    local name=$1 boards=$2
    shift 2
    /usr/bin/time -f '%e %U %S' -o "$work/time" build/corvane --headless --simulate "$boards" \
        "$@" -tiko40 examples/blink.hex >"$work/out" 2>&1 ||
        { echo "the run failed:"; cat "$work/out"; exit 1; }
    awk '{ print $1, $2 + $3 }' "$work/time" >>"$work/$name"
}

for _ in $(seq "$RUNS"); do
    run one tiko40
    run many "$list" --all
done

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
best() { sort -n | head -n 1; }
one_wall=$(cut -d' ' -f1 "$work/one" | median)
many_wall=$(cut -d' ' -f1 "$work/many" | median)
many_cpu=$(cut -d' ' -f2 "$work/many" | median)
one_cpu=$(cut -d' ' -f2 "$work/one" | median)
echo "one board:    wall best $(cut -d' ' -f1 "$work/one" | best) s, median $one_wall s, CPU $one_cpu s"
echo "$BOARDS boards --all: wall best $(cut -d' ' -f1 "$work/many" | best) s, median $many_wall s, CPU $many_cpu s"
awk -v one="$one_wall" -v many="$many_wall" -v cpu="$many_cpu" -v n="$BOARDS" -v onecpu="$one_cpu" 'BEGIN {
    printf "wall ratio %d boards / one: %.3f\n", n, many / one
    printf "CPU per board: %.2f%% of one core (one board alone: %.2f%%)\n", 100 * cpu / n / many, 100 * onecpu / one
}'
