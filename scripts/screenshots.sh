#!/usr/bin/env bash
# Takes the pictures of the windows in docs/screenshots/ in a private X server (Xvfb), on
# simulated boards, driving the windows with xdotool as a user would.
#   scripts/screenshots.sh          (builds corvane first)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/gui-session.sh
scripts/build.sh corvane >/dev/null
out=docs/screenshots
mkdir -p "$out"
work=$(mktemp -d)
export XDG_CONFIG_HOME="$work/config"
# The program is opened from a neutral folder, so that no developer's own path shows in the File
# Name box of a picture.
demo=/tmp/corvane-demo
rm -rf "$demo"
mkdir -p "$demo"
cp examples/blink.hex "$demo/blink.hex"
program="$demo/blink.hex"
# A program large enough that its write on real time lasts a few seconds.
python3 - "$demo/large.hex" <<'PY'
import sys
lines = []
for address in range(0x800, 0x4800, 16):
    data = [0x12, 0x34] * 8
    record = [16, address >> 8 & 0xFF, address & 0xFF, 0] + data
    lines.append(":" + "".join("%02X" % b for b in record) + "%02X" % (-sum(record) & 0xFF))
open(sys.argv[1], "w").write("\n".join(lines + [":00000001FF"]) + "\n")
PY
# A board that is plugged in only after the pictures are taken.
later="tiko40,attach=86400000"
gui_start_display

stop_corvane() {
    kill "$GUI_CORVANE" 2>/dev/null || true
    wait "$GUI_CORVANE" 2>/dev/null || true
}

# The main window on board $1 after the example program was opened and, with $2, sent (the
# picture is taken once the log holds $2).
opened_window() {
    gui_start_corvane --simulate "$1" --sim-fast
    gui_focus Corvane
    gui_keys alt+f o
    gui_choose_file Open "$program"
    gui_wait_log "=> blink.hex"
    if [ -n "$2" ]; then
        gui_focus Corvane
        gui_keys alt+c s
        gui_wait_log "$2"
    fi
    gui_shot Corvane "$out/$3"
    stop_corvane
}

GUI_LOG="$work/log.txt"
gui_start_corvane --simulate "$later"
gui_shot Corvane "$out/main-no-board.png"
gui_focus Corvane
gui_keys alt+h a
gui_shot "About Corvane" "$out/about.png"
stop_corvane

opened_window tiko40 "File sent!" main-tiko40.png
opened_window kx330 "" main-kx330.png

# Pictures holding the main window and whatever stands over it (a question, a dialog beside).
shot_around_main() {
    eval "$(xdotool getwindowgeometry --shell "$(xdotool search --onlyvisible --name '^Corvane$' | head -1)" | sed 's/^/MAIN_/')"
    sleep 0.4
    import -window root -crop "${MAIN_WIDTH}x${MAIN_HEIGHT}+$MAIN_X+$MAIN_Y" +repage "$1"
}

# A write on real time under way, with its Cancel beside the progress bar.
gui_start_corvane --simulate tiko40
gui_focus Corvane
gui_keys alt+f o
gui_choose_file Open "$demo/large.hex"
gui_wait_log "=> large.hex"
gui_focus Corvane
gui_keys F5
gui_wait_log "File sending..."
sleep 1.5
gui_shot Corvane "$out/main-write-cancel.png"
stop_corvane

# Erase asks first.
gui_start_corvane --simulate tiko40 --sim-fast
gui_focus Corvane
gui_keys alt+c e
sleep 1
shot_around_main "$out/erase-question.png"
stop_corvane

# The Light style, chosen from the Style menu (and kept for the next start).
gui_start_corvane --simulate tiko40 --sim-fast
gui_focus Corvane
gui_keys alt+s l
gui_shot Corvane "$out/main-light-style.png"
stop_corvane
rm -rf "$XDG_CONFIG_HOME"

# The unattended run waiting for its board.
gui_start_corvane --simulate "$later" -tiko40 "$program"
gui_shot Dialog "$out/wait-box.png"
stop_corvane

# The Bluetooth send dialog after its search for paired robots.
gui_start_corvane --simulate pvbt --sim-fast -pv "$program"
gui_window "Send to device" >/dev/null
sleep 1
gui_shot "Send to device" "$out/bluetooth-send.png"
stop_corvane
# Naming robots one after another (-BT) and renaming one robot (-pvrename).
gui_start_corvane --simulate "pv,btname=PV01499" --sim-fast -BT
gui_window "Bluetooth Settings (PV01499)" >/dev/null
sleep 1
gui_shot "Bluetooth Settings (PV01499)" "$out/bluetooth-settings.png"
stop_corvane
gui_start_corvane --simulate "pv,btname=PV01500" --sim-fast -pvrename
gui_window "Pacer Vettle Bluetooth Settings (PV01500)" >/dev/null
sleep 1
gui_shot "Pacer Vettle Bluetooth Settings (PV01500)" "$out/bluetooth-rename.png"
stop_corvane

# The failure report of a damaged program file.
sed '3s/.$/0/' "$program" >"$demo/damaged.hex"
gui_start_corvane --simulate tiko40 --sim-fast -tiko40 "$demo/damaged.hex"
gui_shot "Corvane Error" "$out/failure-report.png"
stop_corvane

# The Tilecores debugging dialog, opened by Receive File, after Init and Erase were pressed:
# the picture holds the dialog and the main window whose log shows the board's answers.
gui_start_corvane --simulate tilecores --sim-fast
gui_focus Corvane
gui_keys alt+c r
gui_focus "TileCores debugging"
gui_keys space Tab space
gui_wait_log "Erase send. Rx = OK."
sleep 0.4
eval "$(xdotool getwindowgeometry --shell "$(gui_window Corvane)" | sed 's/^/MAIN_/')"
eval "$(xdotool getwindowgeometry --shell "$(gui_window "TileCores debugging")" | sed 's/^/DEBUG_/')"
left=$((MAIN_X < DEBUG_X ? MAIN_X : DEBUG_X))
top=$((MAIN_Y < DEBUG_Y ? MAIN_Y : DEBUG_Y))
right=$((MAIN_X + MAIN_WIDTH > DEBUG_X + DEBUG_WIDTH ? MAIN_X + MAIN_WIDTH : DEBUG_X + DEBUG_WIDTH))
bottom=$((MAIN_Y + MAIN_HEIGHT > DEBUG_Y + DEBUG_HEIGHT ? MAIN_Y + MAIN_HEIGHT : DEBUG_Y + DEBUG_HEIGHT))
import -window root -crop "$((right - left))x$((bottom - top))+$left+$top" +repage \
    "$out/tilecores-debugging.png"
stop_corvane

rm -rf "$work" "$demo"
echo "screenshots: $(ls "$out" | tr '\n' ' ')"
