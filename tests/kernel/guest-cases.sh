#!/bin/bash
# The kernel lab's cases, run as root inside the guest (see scripts/kernel-tests.sh). Each case
# serves a simulated board through the kernel with corvane-fakeboard (uhid, USB/IP through
# vhci-hcd, or a configfs gadget on dummy_hcd), runs corvane on the real Linux bus against it,
# and where a job moves data compares the wire bytes (the fake's trace) and the board's memories
# with the same job on the simulated bus (--simulate ... --sim-trace ... --sim-state). One line
# per case:
#   CASE <name>: PASS|FAIL in N s (<what was seen>)
#
#   guest-cases.sh --list                      the case names
#   guest-cases.sh --build DIR [--corvane PROGRAM] [CASE...|all|short]
#
# The cases live in tests/kernel/cases/*.sh (read in name order), one function case_NAME each,
# announced with `lab_case NAME` (`lab_case NAME short` also puts it in the short set CI runs);
# they use the helpers below.
set -u
REPO=$(cd "$(dirname "$0")/../.." && pwd)
CASES=()
SHORT=()
# lab_case NAME [short]: NAME is a case (its function is case_NAME), in the short set with `short`.
lab_case() {
  CASES+=("$1")
  [ "${2:-}" = short ] && SHORT+=("$1")
  return 0
}
for cases_file in "$REPO"/tests/kernel/cases/*.sh; do
  # shellcheck source=/dev/null
  source "$cases_file"
done

if [ "${1:-}" = "--list" ]; then
  printf '%s\n' "${CASES[@]}"
  exit 0
fi
[ "${1:-}" = "--build" ] || { echo "usage: $0 --build DIR [CASE...]" >&2; exit 2; }
BUILD=$2
shift 2
CORVANE=$BUILD/corvane
if [ "${1:-}" = "--corvane" ]; then
  CORVANE=${2:-$CORVANE}
  shift 2
fi
FAKE=$BUILD/corvane-fakeboard
WORK=/tmp/lab
mkdir -p "$WORK"
export QT_QPA_PLATFORM=offscreen

# "all" and "short" stand for their cases, also among other names.
selected=()
for name in "${@:-all}"; do
  case "$name" in
    all) selected+=("${CASES[@]}") ;;
    short) selected+=("${SHORT[@]}") ;;
    *) selected+=("$name") ;;
  esac
done

# --- helpers ---------------------------------------------------------------------------------

# An Intel HEX record: hex_record ADDRESS DATA [TYPE], ADDRESS 4 hex digits, DATA hex digits,
# TYPE 00 (data) unless given.
hex_record() {
  local address=$1 data=$2 type=${3:-00} length=$(( ${#2} / 2 )) sum i
  sum=$(( length + 0x${address:0:2} + 0x${address:2:2} + 0x$type ))
  for ((i = 0; i < ${#data}; i += 2)); do sum=$(( sum + 0x${data:i:2} )); done
  printf ':%02X%s%s%s%02X\n' "$length" "$address" "$type" "$data" $(( (256 - sum % 256) % 256 ))
}
# hex_data ADDRESS DATA: DATA (hex digits) from ADDRESS (a number; 16-byte aligned where it
# passes 64 KiB) as data records of 16 bytes, each run starting with its extended linear address.
hex_data() {
  local address=$1 data=$2 upper=-1 at i
  for ((i = 0; i < ${#data}; i += 32)); do
    at=$(( address + i / 2 ))
    if (( at >> 16 != upper )); then
      upper=$(( at >> 16 ))
      hex_record 0000 "$(printf '%04X' "$upper")" 04
    fi
    hex_record "$(printf '%04X' $(( at & 0xFFFF )))" "${data:i:32}"
  done
}
# pattern COUNT SEED [pic16|dspic]: COUNT bytes as hex digits, counting up in steps of 7 from
# SEED; as 14-bit words (6 bits in each high byte) or dsPIC instructions (each fourth byte 0).
pattern() {
  awk -v n="$1" -v seed="$2" -v form="${3:-}" 'BEGIN {
    for (i = 0; i < n; i++) {
      b = (seed + i * 7) % 256
      if (form == "pic16" && i % 2 == 1) b = b % 64
      if (form == "dspic" && i % 4 == 3) b = 0
      printf "%02X", b
    }
  }'
}
# A program of `count` 16-byte records from `address` (4 hex digits), the bytes counting up.
make_hex() {
  local file=$1 address=$((16#$2)) count=$3 r b data
  : > "$file"
  for ((r = 0; r < count; r++)); do
    data=
    for ((b = 0; b < 16; b++)); do data+=$(printf '%02X' $(( (r * 16 + b + 0x31) % 256 ))); done
    hex_record "$(printf '%04X' $(( address + r * 16 )))" "$data" >> "$file"
  done
  echo ":00000001FF" >> "$file"
}
make_hex "$WORK/arm.hex" 2000 32      # 512 bytes above the ARM loader's own 8 KiB
make_hex "$WORK/dsp.hex" 0000 8       # 128 bytes for the block bootloaders
# 128 bytes at the start of the Tilecores program flash (0x1D000000).
make_hex "$WORK/tilecores.data" 0000 8
{ echo ":020000041D00DD"; cat "$WORK/tilecores.data"; } > "$WORK/tilecores.hex"
BLINK=$REPO/examples/blink.hex

FAKE_PID=
# start_fake CASE uhid|usbip BOARD [bridge options]: serves BOARD and waits until the kernel
# lists it.
start_fake() {
  local name=$1 mode=$2 board=$3
  shift 3
  if [ -z "${KEEP_STATE:-}" ]; then
    rm -rf "$WORK/$name.kernel-state" && mkdir -p "$WORK/$name.kernel-state"
  fi
  "$FAKE" "$mode" "$board" --trace "$WORK/$name.kernel.jsonl" --state "$WORK/$name.kernel-state" \
    "$@" > "$WORK/$name.fake.log" 2>&1 &
  FAKE_PID=$!
  case "$board" in
    armhid*|stpro*|tikodsp16*|pv*|volcdsp16*|kx210v9BL*) wait_for_board 15 hidraw ;;
    *) wait_for_board 15 usb ;;
  esac
}
# wait_for_board SECONDS usb|hidraw: waits until the kernel has a USB device, or a hidraw node,
# of vendor 0x12BF.
wait_for_board() {
  local tries=$(( $1 * 10 )) where=/sys/bus/usb/devices/*/idVendor
  [ "$2" = hidraw ] && where=/sys/class/hidraw/*/device/uevent
  while (( tries-- > 0 )); do
    if grep -qsi 12bf $where; then
      sleep 0.3
      return 0
    fi
    sleep 0.1
  done
  return 1
}
stop_fake() {
  [ -n "$FAKE_PID" ] || return 0
  kill -TERM "$FAKE_PID" 2>/dev/null
  wait "$FAKE_PID" 2>/dev/null
  FAKE_PID=
  # Wait until the kernel has let the board go.
  local tries=50
  while (( tries-- > 0 )) && grep -qsi 12bf /sys/bus/usb/devices/*/idVendor; do sleep 0.1; done
}
# The same job on the simulated bus: sim_run CASE BOARD ARGS...; sets SIM_STATUS.
sim_run() {
  local name=$1 board=$2
  shift 2
  if [ -z "${KEEP_STATE:-}" ]; then
    rm -rf "$WORK/$name.sim-state" && mkdir -p "$WORK/$name.sim-state"
  fi
  "$CORVANE" --simulate "$board" --sim-fast --sim-trace "$WORK/$name.sim.jsonl" \
    --sim-state "$WORK/$name.sim-state" --headless "$@" > "$WORK/$name.sim.out" 2>&1
  SIM_STATUS=$?
}
# The job on the real bus: real_run CASE ARGS...; sets REAL_STATUS, output in CASE.out.
real_run() {
  local name=$1
  shift
  timeout -k 5 300 "$CORVANE" --headless "$@" > "$WORK/$name.out" 2>&1
  REAL_STATUS=$?
}
# on_terminal NAME PROGRAM ARGS...: runs PROGRAM on a terminal (a pseudo-terminal of `script`)
# with this shell's input as what is typed; output in NAME.out, its status returned.
on_terminal() {
  local name=$1
  shift
  timeout -k 5 300 script -qec "$(printf '%q ' "$@")" /dev/null > "$WORK/$name.out" 2>&1
}
# usb_node SYSFS-DIR: the device node of a USB device (/dev/bus/usb/BBB/DDD).
usb_node() {
  printf '/dev/bus/usb/%03d/%03d\n' "$(cat "$1/busnum")" "$(cat "$1/devnum")"
}
# The wire bytes of a trace without the times.
wire() { sed -E 's/"t_ms":[0-9]+,//' "$1"; }
# same_wire CASE: the fake's trace equals the simulated run's; says where they part.
same_wire() {
  local name=$1
  if ! [ -s "$WORK/$name.kernel.jsonl" ]; then
    DETAIL+="; the fake recorded nothing"
    return 1
  fi
  if ! diff <(wire "$WORK/$name.sim.jsonl") <(wire "$WORK/$name.kernel.jsonl") \
       > "$WORK/$name.wire.diff"; then
    DETAIL+="; wire bytes differ from the simulator's: $(head -c 300 "$WORK/$name.wire.diff")"
    return 1
  fi
  DETAIL+="; $(wc -l < "$WORK/$name.kernel.jsonl") transfers equal to the simulator's"
}
# The bytes of one direction (out, in, error) of a trace, concatenated: a serial line may carry
# them in other chunks than the simulated bus.
stream() { grep -F "\"dir\":\"$2\"" "$1" | sed -E 's/.*"hex":"([0-9A-Fa-f]*)".*/\1/' | tr -d '\n'; }
# same_stream CASE: each direction of the fake's trace carries the simulated run's bytes.
same_stream() {
  local name=$1 dir
  if ! [ -s "$WORK/$name.kernel.jsonl" ]; then
    DETAIL+="; the fake recorded nothing"
    return 1
  fi
  for dir in out in error; do
    if [ "$(stream "$WORK/$name.sim.jsonl" $dir)" != "$(stream "$WORK/$name.kernel.jsonl" $dir)" ]; then
      DETAIL+="; the bytes $dir differ from the simulator's"
      return 1
    fi
  done
  DETAIL+="; $(stream "$WORK/$name.kernel.jsonl" out | wc -c | awk '{ print $1 / 2 }') bytes out and"
  DETAIL+=" $(stream "$WORK/$name.kernel.jsonl" in | wc -c | awk '{ print $1 / 2 }') in equal to the simulator's"
}
# same_log CASE: the real run printed what the simulated run printed (the driver logs every
# answer it missed or misread).
same_log() {
  local name=$1
  if ! diff <(grep -v '^simulated boards:' "$WORK/$name.sim.out") "$WORK/$name.out" > "$WORK/$name.log.diff"; then
    DETAIL+="; the output differs from the simulator's: $(grep '^>' "$WORK/$name.log.diff" | head -n 3 | tr '\n' '|')"
    return 1
  fi
}
# same_memory CASE: the fake's memories equal the simulated run's.
same_memory() {
  local name=$1 file count=0
  for file in "$WORK/$name.sim-state"/*.bin; do
    [ -e "$file" ] || continue
    if ! cmp -s "$file" "$WORK/$name.kernel-state/$(basename "$file")"; then
      DETAIL+="; memory $(basename "$file") differs from the simulator's"
      return 1
    fi
    count=$((count + 1))
  done
  (( count > 0 )) || { DETAIL+="; no memory saved"; return 1; }
  DETAIL+="; $count memories equal"
}
# has_text CASE TEXT: the real run's output holds TEXT.
has_text() {
  grep -qF -- "$2" "$WORK/$1.out" || { DETAIL+="; no \"$2\" in: $(tail -n 3 "$WORK/$1.out" | tr '\n' '|')"; return 1; }
}
# status_is WANT: the real run ended with WANT.
status_is() {
  [ "$REAL_STATUS" = "$1" ] || { DETAIL+="; exit $REAL_STATUS, expected $1"; return 1; }
}
# The job of a write on the real bus and on the simulated bus, then the comparison.
write_and_compare() {
  local name=$1 mode=$2 board=$3 file=$4
  shift 4
  local switches=("$@")
  start_fake "$name" "$mode" "$board" || { DETAIL="the fake board did not appear"; return 1; }
  real_run "$name" "${switches[@]}" "$file"
  stop_fake
  sim_run "$name" "$board" "${switches[@]}" "$file"
  DETAIL="exit $REAL_STATUS (simulated: $SIM_STATUS)"
  status_is "$SIM_STATUS" && same_wire "$name" && same_memory "$name"
}

# write_read_and_compare CASE MODE BOARD FILE WRITE-SWITCHES... -- READ-SWITCHES...: writes FILE
# as write_and_compare does (as CASE.write), then serves the board as the write left it on each
# bus and reads it back with --read (as CASE.read): the same status, wire bytes and read-back file.
write_read_and_compare() {
  local name=$1 mode=$2 board=$3 file=$4 written
  shift 4
  local switches=()
  while (( $# > 0 )) && [ "$1" != -- ]; do switches+=("$1"); shift; done
  shift
  write_and_compare "$name.write" "$mode" "$board" "$file" "${switches[@]}" || return 1
  written=$DETAIL
  read_and_compare "$name" "$mode" "$board" "$@"
  DETAIL="write: $written; read: $DETAIL"
}
# read_and_compare CASE MODE BOARD READ-SWITCHES...: reads the board as CASE.write left it, on
# the real and on the simulated bus (as CASE.read), and compares.
read_and_compare() {
  local name=$1 mode=$2 board=$3
  shift 3
  rm -rf "$WORK/$name.read.kernel-state" "$WORK/$name.read.sim-state"
  cp -r "$WORK/$name.write.kernel-state" "$WORK/$name.read.kernel-state"
  cp -r "$WORK/$name.write.sim-state" "$WORK/$name.read.sim-state"
  KEEP_STATE=1 start_fake "$name.read" "$mode" "$board" ||
    { DETAIL="the fake board did not come back"; return 1; }
  real_run "$name.read" "$@" --read "$WORK/$name.read.kernel.hex"
  stop_fake
  KEEP_STATE=1 sim_run "$name.read" "$board" "$@" --read "$WORK/$name.read.sim.hex"
  DETAIL="exit $REAL_STATUS (simulated: $SIM_STATUS)"
  status_is "$SIM_STATUS" && same_wire "$name.read" || return 1
  cmp -s "$WORK/$name.read.kernel.hex" "$WORK/$name.read.sim.hex" ||
    { DETAIL+="; the read-back files differ"; return 1; }
  DETAIL+="; read-back files equal"
}

# --- run -------------------------------------------------------------------------------------
failed=0
for name in "${selected[@]}"; do
  if ! declare -F "case_$name" > /dev/null; then
    echo "CASE $name: FAIL (no such case)"
    failed=1
    continue
  fi
  DETAIL=
  started=$SECONDS
  if "case_$name"; then verdict=PASS; else verdict=FAIL; failed=1; fi
  stop_fake
  echo "CASE $name: $verdict in $((SECONDS - started)) s (${DETAIL#; })"
done
exit $failed
