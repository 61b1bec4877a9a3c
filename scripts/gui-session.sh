# Helpers for driving Corvane's window under Xvfb with xdotool; sourced by gui-round.sh and
# screenshots.sh. Needs xvfb, xdotool and imagemagick (scripts/install-deps.sh --tests).

GUI_TIMEOUT=${GUI_TIMEOUT:-30}
GUI_PIDS=()

gui_fail() {
    echo "FAILED: $*" >&2
    exit 1
}

# Starts a private X server (1280x900) and points DISPLAY at it; stopped at exit.
gui_start_display() {
    local fdfile
    fdfile=$(mktemp)
    Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp 3>"$fdfile" 2>/dev/null &
    GUI_PIDS+=($!)
    for _ in $(seq 50); do
        [ -s "$fdfile" ] && break
        sleep 0.1
    done
    [ -s "$fdfile" ] || gui_fail "Xvfb did not start"
    export DISPLAY=":$(head -1 "$fdfile")"
    rm -f "$fdfile"
    unset WAYLAND_DISPLAY QT_QPA_PLATFORM
    trap gui_stop EXIT
}

gui_stop() {
    local pid
    for pid in "${GUI_PIDS[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    wait 2>/dev/null || true
}

# Starts corvane with the arguments; its standard output (the log) goes to $GUI_LOG.
gui_start_corvane() {
    GUI_LOG=${GUI_LOG:-$(mktemp)}
    : >"$GUI_LOG"
    build/corvane "$@" >"$GUI_LOG" 2>&1 &
    GUI_CORVANE=$!
    GUI_PIDS+=("$GUI_CORVANE")
}

# Waits for a visible window whose title is exactly $1 and prints its id.
gui_window() {
    local id pattern
    # xdotool takes a regular expression: the title's own ( ) . [ and the like match literally.
    pattern=$(printf '%s' "$1" | sed 's/[][\\.^$*+?(){}|]/\\&/g')
    for _ in $(seq $((GUI_TIMEOUT * 10))); do
        id=$(xdotool search --onlyvisible --name "^$pattern\$" 2>/dev/null | tail -1 || true)
        if [ -n "$id" ]; then
            echo "$id"
            return 0
        fi
        sleep 0.1
    done
    gui_fail "no window \"$1\" within $GUI_TIMEOUT s"
}

# Gives the keyboard to the window titled $1 (there is no window manager to do it).
gui_focus() {
    local id
    id=$(gui_window "$1")
    xdotool windowfocus --sync "$id"
    sleep 0.2
}

# Presses keys (xdotool key names) in the focused window.
gui_keys() {
    xdotool key --delay 60 "$@"
}

gui_type() {
    xdotool type --delay 10 "$1"
}

# Waits until the log holds the line $1.
gui_wait_log() {
    for _ in $(seq $((GUI_TIMEOUT * 10))); do
        grep -qxF -- "$1" "$GUI_LOG" && return 0
        kill -0 "$GUI_CORVANE" 2>/dev/null || gui_fail "corvane ended before \"$1\":
$(cat "$GUI_LOG")"
        sleep 0.1
    done
    gui_fail "no \"$1\" in the log within $GUI_TIMEOUT s:
$(cat "$GUI_LOG")"
}

# Chooses a file in the open or save dialog titled $1: types the full path and confirms.
gui_choose_file() {
    gui_focus "$1"
    # The file name box has the focus; replace what it holds.
    gui_keys ctrl+a
    gui_type "$2"
    gui_keys Return
}

# Waits for corvane to end and checks its exit status.
gui_wait_exit() {
    local status=0
    wait "$GUI_CORVANE" || status=$?
    [ "$status" -eq "$1" ] || gui_fail "corvane exited with $status, not $1:
$(cat "$GUI_LOG")"
}

# Saves a picture of the window titled $1 as $2.
gui_shot() {
    local id
    id=$(gui_window "$1")
    sleep 0.4
    import -window "$id" "$2"
}
