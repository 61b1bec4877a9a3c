# The kernel lab's case of several boards at once (--all, --watch). Read by
# tests/kernel/guest-cases.sh, whose helpers it uses.

# Two boards on USB/IP written at once with --all through libusb: each board's wire and memory
# equal the simulated run's board of the same place, and --watch writes one plugged in later.
lab_case all-two-boards
case_all-two-boards() {
  local name=all-two-boards pids=() i tries=150 sim board
  for i in 1 2; do
    rm -rf "$WORK/$name-$i.kernel-state" && mkdir -p "$WORK/$name-$i.kernel-state"
    "$FAKE" usbip tiko40 --trace "$WORK/$name-$i.kernel.jsonl" \
      --state "$WORK/$name-$i.kernel-state" > "$WORK/$name-$i.fake.log" 2>&1 &
    pids+=($!)
  done
  while (( tries-- > 0 )) && [ "$(grep -lsi 12bf /sys/bus/usb/devices/*/idVendor | wc -l)" -lt 2 ]; do
    sleep 0.1
  done
  sleep 0.3
  real_run "$name" --all -tiko40 "$BLINK"
  kill -TERM "${pids[@]}" 2>/dev/null; wait "${pids[@]}" 2>/dev/null
  sim_run "$name" "tiko40;tiko40" --all -tiko40 "$BLINK"
  DETAIL="exit $REAL_STATUS (simulated: $SIM_STATUS)"
  status_is "$SIM_STATUS" || return 1
  [ "$(grep -c 'File sent!' "$WORK/$name.out")" = 2 ] || { DETAIL+="; not two boards sent"; return 1; }
  # Both boards get the same program, so each fake's wire is one simulated board's.
  for i in 1 2; do
    board=tiko40; [ "$i" = 2 ] && board=tiko40-2
    grep -F "\"board\":\"$board\"" "$WORK/$name.sim.jsonl" |
      sed "s/\"board\":\"$board\"/\"board\":\"tiko40\"/" > "$WORK/$name-$i.sim.jsonl"
    if ! diff -q <(wire "$WORK/$name-$i.sim.jsonl") <(wire "$WORK/$name-$i.kernel.jsonl") > /dev/null; then
      DETAIL+="; board $i's wire differs from the simulator's"
      return 1
    fi
    for sim in "$WORK/$name.sim-state/$board".*.bin; do
      cmp -s "$sim" "$WORK/$name-$i.kernel-state/tiko40.${sim##*/$board.}" ||
        { DETAIL+="; board $i's memory ${sim##*/} differs"; return 1; }
    done
  done
  DETAIL+="; two boards' wires and memories equal the simulator's"
  # --watch: a board plugged in while it waits is written once, then the count ends the run.
  timeout -k 5 300 "$CORVANE" --headless --watch --count 1 -tiko40 "$BLINK" > "$WORK/$name.watch.out" 2>&1 &
  local waiter=$!
  sleep 1
  "$FAKE" usbip tiko40 > "$WORK/$name.watch.fake.log" 2>&1 &
  FAKE_PID=$!
  wait "$waiter"
  REAL_STATUS=$?
  stop_fake
  DETAIL+="; --watch: exit $REAL_STATUS"
  status_is 0 && has_text "$name.watch" "1 board: 1 done, 0 failed"
}
