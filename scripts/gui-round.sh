#!/usr/bin/env bash
# Drives Corvane's window as a user would, with real input in a private X server (Xvfb,
# xdotool): open examples/blink.hex through the file dialog, Send, Receive File, Save File,
# and check that the saved read-back holds the program; then the same with the board plugged in
# while the window is already open, in real time and on virtual time (--sim-fast, where the idle
# window lets the time pass). Runs on a simulated 40-pin TIKO module. Exit 0 on success.
#   scripts/gui-round.sh            (builds corvane first)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/gui-session.sh
scripts/build.sh corvane >/dev/null
work=$(mktemp -d)
export XDG_CONFIG_HOME="$work/config"
program="$PWD/examples/blink.hex"
gui_start_display

# The read-back must hold every byte of the program at its address.
check_readback() {
    build/corvane --convert "$program" "$work/program.bin" >/dev/null
    build/corvane --convert "$1" "$work/readback.bin" >/dev/null
    python3 - "$program" "$1" <<'PY'
import sys
def load(path):
    memory, base = {}, 0
    for line in open(path):
        line = line.strip()
        if not line.startswith(":"):
            continue
        raw = bytes.fromhex(line[1:])
        count, address, kind = raw[0], raw[1] << 8 | raw[2], raw[3]
        if kind == 0:
            for i in range(count):
                memory[base + address + i] = raw[4 + i]
        elif kind == 4:
            base = (raw[4] << 8 | raw[5]) << 16
    return memory
program, readback = load(sys.argv[1]), load(sys.argv[2])
code = {a: b for a, b in program.items() if a < 0x200000}
wrong = [a for a, b in code.items() if readback.get(a) != b]
if wrong:
    sys.exit("read-back differs at %d addresses, first 0x%06X" % (len(wrong), wrong[0]))
print("read-back holds all %d program bytes" % len(code))
PY
}

# One round in the window: open, Send, Receive, Save, Exit.
round() {
    local saved=$1
    gui_focus Corvane
    gui_keys alt+f o
    gui_choose_file Open "$program"
    gui_wait_log "=> blink.hex"
    gui_focus Corvane
    gui_keys alt+c s
    gui_wait_log "File sent!"
    gui_focus Corvane
    gui_keys alt+c r
    gui_wait_log "File received!"
    gui_focus Corvane
    gui_keys alt+f s
    gui_choose_file "Save As" "$saved"
    gui_wait_log "=> $saved"
    check_readback "$saved"
    gui_focus Corvane
    gui_keys alt+f x
    gui_wait_exit 0
}

echo "Round 1: the board is attached at start"
GUI_LOG="$work/log1.txt"
gui_start_corvane --simulate tiko40 --sim-state "$work/state1"
round "$work/readback1.hex"

echo "Round 2: the board is plugged in while the window is open"
GUI_LOG="$work/log2.txt"
gui_start_corvane --simulate "tiko40,attach=3000" --sim-state "$work/state2"
gui_window Corvane >/dev/null
sleep 4
round "$work/readback2.hex"

echo "Round 3: the same on virtual time, where the board comes without real waiting"
GUI_LOG="$work/log3.txt"
gui_start_corvane --simulate "tiko40,attach=3000" --sim-fast --sim-state "$work/state3"
round "$work/readback3.hex"
echo "gui-round: all rounds passed"
rm -rf "$work"
