#!/usr/bin/env bash
# Start-up time of the window: from starting `corvane --simulate tiko40` to its main window
# being mapped on a private X server (Xvfb), best and median of RUNS runs (default 10). The
# window is looked for every few milliseconds, so the times hold that much polling.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/gui-session.sh
RUNS=${RUNS:-10}
scripts/build.sh corvane >/dev/null
work=$(mktemp -d)
export XDG_CONFIG_HOME="$work/config"
gui_start_display
times=()
for _ in $(seq "$RUNS"); do
    start=$(date +%s%N)
    build/corvane --simulate tiko40 --sim-fast >/dev/null 2>&1 &
    pid=$!
    until xdotool search --onlyvisible --name '^Corvane$' >/dev/null 2>&1; do
        sleep 0.002
    done
    end=$(date +%s%N)
    times+=($(((end - start) / 1000000)))
    kill "$pid"
    wait "$pid" 2>/dev/null || true
done
sorted=($(printf '%s\n' "${times[@]}" | sort -n))
echo "window shown after (ms): ${times[*]}"
echo "best ${sorted[0]} ms, median ${sorted[$((RUNS / 2))]} ms over $RUNS runs"
rm -rf "$work"
