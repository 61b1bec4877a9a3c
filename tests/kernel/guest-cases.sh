#!/bin/bash
# The kernel lab's cases, run as root inside the guest (see scripts/kernel-tests.sh). Each case
# serves a simulated board through the kernel with corvane-fakeboard (uhid, or USB/IP through
# vhci-hcd), runs corvane on the real Linux bus against it, and where a job moves data compares
# the wire bytes (the fake's trace) and the board's memories with the same job on the simulated
# bus (--simulate ... --sim-trace ... --sim-state). One line per case:
#   CASE <name>: PASS|FAIL (<what was seen>)
#
#   guest-cases.sh --list                      the case names
#   guest-cases.sh --build DIR [--corvane PROGRAM] [CASE...|all|short]
set -u
REPO=$(cd "$(dirname "$0")/../.." && pwd)
CASES=(list-hid list-pipe pic-write-read armhid-write block-write hid-over-usb stops-answering
       pulled-mid-write stalled-endpoint busy no-permission hotplug-no-udevd hotplug-udevd
       hid-write-stuck composite-keeps-hid gadget-hid-and-serial tilecores-serial)
# The short set CI runs: one case of each transport, a fault and hot-plug.
SHORT=(list-hid pic-write-read armhid-write busy hotplug-no-udevd)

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

selected=("$@")
case "${selected[*]:-all}" in
  all) selected=("${CASES[@]}") ;;
  short) selected=("${SHORT[@]}") ;;
esac

# --- helpers ---------------------------------------------------------------------------------

# An Intel HEX data record.
hex_record() {
  local address=$1 data=$2 length=$(( ${#2} / 2 )) sum i
  sum=$(( length + 0x${address:0:2} + 0x${address:2:2} ))
  for ((i = 0; i < ${#data}; i += 2)); do sum=$(( sum + 0x${data:i:2} )); done
  printf ':%02X%s00%s%02X\n' "$length" "$address" "$data" $(( (256 - sum % 256) % 256 ))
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

# --- the cases -------------------------------------------------------------------------------

# listed CASE MODE BOARD KIND PATTERN: --list shows the board served by MODE as one line of
# KIND matching PATTERN.
listed() {
  local name=$1 mode=$2 board=$3 kind=$4 pattern=$5
  start_fake "$name" "$mode" "$board" || { DETAIL="the fake board did not appear"; return 1; }
  real_run "$name" --list
  stop_fake
  DETAIL="$(grep -m1 "^$kind" "$WORK/$name.out" | tr '\t' ' ')"
  status_is 0 && grep -qP "$pattern" "$WORK/$name.out"
}

case_list-hid() {
  listed list-hid uhid armhid 7 \
    '^7\tARM HID\t.*\t/dev/hidraw[0-9]+\tHID\\VID_12BF&PID_0112&REV_[0-9A-F]{4}$'
}

case_list-pipe() {
  listed list-pipe usbip tiko40 5 '^5\tTIKO 40P\t.*\tUSB\\VID_12BF&PID_00D0&REV_0100$'
}

case_pic-write-read() {
  write_and_compare pic-write usbip tiko40 "$BLINK" -tiko40 || return 1
  local written=$DETAIL
  # Read back from the board as the write left it, on both buses.
  rm -rf "$WORK/pic-read.kernel-state" "$WORK/pic-read.sim-state"
  cp -r "$WORK/pic-write.kernel-state" "$WORK/pic-read.kernel-state"
  cp -r "$WORK/pic-write.sim-state" "$WORK/pic-read.sim-state"
  KEEP_STATE=1 start_fake pic-read usbip tiko40 ||
    { DETAIL="$written; the fake board did not come back"; return 1; }
  real_run pic-read -chip 18F4455 --read "$WORK/pic-read.kernel.hex"
  stop_fake
  KEEP_STATE=1 sim_run pic-read tiko40 -chip 18F4455 --read "$WORK/pic-read.sim.hex"
  DETAIL="write: $written; read: exit $REAL_STATUS (simulated: $SIM_STATUS)"
  status_is "$SIM_STATUS" && same_wire pic-read || return 1
  cmp -s "$WORK/pic-read.kernel.hex" "$WORK/pic-read.sim.hex" ||
    { DETAIL+="; the read-back files differ"; return 1; }
  DETAIL+="; read-back files equal"
}

case_armhid-write() {
  write_and_compare armhid-write uhid armhid "$WORK/arm.hex"
}

case_block-write() {
  write_and_compare block-write uhid tikodsp16 "$WORK/dsp.hex" -tikodsp16
}

case_hid-over-usb() {
  write_and_compare hid-over-usb usbip armhid "$WORK/arm.hex"
}

case_stops-answering() {
  write_and_compare stops-answering usbip "tiko40,fault=drop@6" "$BLINK" -tiko40 &&
    [ "$REAL_STATUS" != 0 ]
}

case_pulled-mid-write() {
  write_and_compare pulled-mid-write usbip "tiko40,fault=remove@9" "$BLINK" -tiko40 &&
    [ "$REAL_STATUS" != 0 ]
}

case_stalled-endpoint() {
  start_fake stalled usbip tiko40 --stall-at 4 || { DETAIL="the fake board did not appear"; return 1; }
  real_run stalled -tiko40 "$BLINK"
  stop_fake
  DETAIL="exit $REAL_STATUS: $(grep -m1 'Corvane Error' "$WORK/stalled.out")"
  [ "$REAL_STATUS" != 0 ] && [ "$REAL_STATUS" != 124 ] && [ "$REAL_STATUS" != 137 ]
}

case_busy() {
  start_fake busy usbip tiko40 || { DETAIL="the fake board did not appear"; return 1; }
  local dev node holder
  dev=$(grep -lsi 12bf /sys/bus/usb/devices/*/idVendor | head -n 1)
  node=/dev/bus/usb/$(printf '%03d/%03d' "$(cat "${dev%/*}/busnum")" "$(cat "${dev%/*}/devnum")")
  "$FAKE" hold "$node" 0 > "$WORK/busy.hold.log" 2>&1 &
  holder=$!
  sleep 0.5
  real_run busy -tiko40 "$BLINK"
  local status=$REAL_STATUS
  # --list marks the board that the other program holds.
  real_run busy-list --list
  kill -TERM "$holder"; wait "$holder" 2>/dev/null
  stop_fake
  DETAIL="exit $status: $(grep -m1 'in use' "$WORK/busy.out"); --list: $(grep -m1 'in use' "$WORK/busy-list.out")"
  REAL_STATUS=$status
  status_is 17 && has_text busy "is in use by another program" &&
    has_text busy-list "is in use by another program"
}

case_no-permission() {
  start_fake no-permission usbip tiko40 || { DETAIL="the fake board did not appear"; return 1; }
  local started=$SECONDS
  REAL_STATUS=0
  timeout -k 5 300 setpriv --reuid=65534 --regid=65534 --clear-groups \
    "$CORVANE" --headless -tiko40 "$BLINK" > "$WORK/no-permission.out" 2>&1 || REAL_STATUS=$?
  stop_fake
  DETAIL="exit $REAL_STATUS after $((SECONDS - started)) s: $(grep -m1 'Permission denied' "$WORK/no-permission.out")"
  status_is 17 && has_text no-permission "install the udev rule 60-corvane.rules"
}

# hotplug CASE: the write waits for the board, which is plugged in once the wait has begun.
hotplug() {
  local name=$1 waiter tries=600
  timeout -k 5 300 "$CORVANE" --headless --wait-timeout 120 -tiko40 "$BLINK" > "$WORK/$name.out" 2>&1 &
  waiter=$!
  while (( tries-- > 0 )) && ! grep -q "No device detected" "$WORK/$name.out"; do sleep 0.1; done
  "$FAKE" usbip tiko40 > "$WORK/$name.fake.log" 2>&1 &
  FAKE_PID=$!
  wait "$waiter"
  REAL_STATUS=$?
  stop_fake
  DETAIL="exit $REAL_STATUS: $(grep -m1 -E 'Corvane Error|No device' "$WORK/$name.out")"
  has_text "$name" "No device detected." && status_is 0
}

case_hotplug-no-udevd() {
  [ ! -e /run/udev/control ] || { DETAIL="udevd is running"; return 1; }
  hotplug hotplug-no-udevd
}

case_hotplug-udevd() {
  /lib/systemd/systemd-udevd --daemon > "$WORK/udevd.log" 2>&1 || { DETAIL="udevd did not start"; return 1; }
  local tries=50
  while (( tries-- > 0 )) && [ ! -e /run/udev/control ]; do sleep 0.1; done
  hotplug hotplug-udevd
  local result=$?
  udevadm control --exit 2>/dev/null
  tries=50
  while (( tries-- > 0 )) && [ -e /run/udev/control ]; do sleep 0.1; done
  rm -rf /run/udev
  return $result
}

# A HID report the board never takes: the write ends with 54 within the driver's time-out,
# not with 6 when the kernel's own time-out passes.
case_hid-write-stuck() {
  start_fake hid-stuck usbip armhid --hold-from 2 || { DETAIL="the fake board did not appear"; return 1; }
  real_run hid-stuck "$WORK/arm.hex"
  stop_fake
  DETAIL="exit $REAL_STATUS: $(grep -m1 'Corvane Error' "$WORK/hid-stuck.out")"
  status_is 54 && has_text hid-stuck "Timeout waiting for response from chip."
}

# A pipe board with a second, HID, function: writing through the pipes leaves the HID function
# with its driver (a program holding its hidraw node keeps it).
case_composite-keeps-hid() {
  start_fake composite usbip tiko40 --composite || { DETAIL="the fake board did not appear"; return 1; }
  local before after holder
  before=$(ls /sys/bus/usb/devices/*:1.1/*/hidraw 2>/dev/null | head -n 1)
  [ -n "$before" ] || { stop_fake; DETAIL="the HID function has no hidraw node"; return 1; }
  sleep 600 < "/dev/$before" &
  holder=$!
  real_run composite -tiko40 "$BLINK"
  after=$(ls /sys/bus/usb/devices/*:1.1/*/hidraw 2>/dev/null | head -n 1)
  kill "$holder"; wait "$holder" 2>/dev/null
  stop_fake
  DETAIL="exit $REAL_STATUS; HID function's node before $before, after ${after:-none}"
  status_is 0 && [ "$before" = "$after" ]
}

# USB gadgets on dummy_hcd, made in configfs: the host sees a real USB device with the functions
# the fake serves through the gadget's nodes.
GADGET=/sys/kernel/config/usb_gadget/corvane
# make_gadget PID PRODUCT FUNCTION...: a gadget of vendor 0x12BF with product id PID and the
# named functions: hid (the ARM HID board's HID interface, /dev/hidg0) and acm (a serial port,
# /dev/ttyGS0 on the gadget's side).
make_gadget() {
  local pid=$1 product=$2 descriptor function
  shift 2
  mkdir -p $GADGET/strings/0x409 $GADGET/configs/c.1/strings/0x409 || return 1
  echo 0x12bf > $GADGET/idVendor
  echo "$pid" > $GADGET/idProduct
  echo 0x0100 > $GADGET/bcdDevice
  echo Quennel > $GADGET/strings/0x409/manufacturer
  echo "$product" > $GADGET/strings/0x409/product
  echo corvane > $GADGET/configs/c.1/strings/0x409/configuration
  for function in "$@"; do
    mkdir -p $GADGET/functions/$function.usb0 || return 1
    if [ "$function" = hid ]; then
      echo 0 > $GADGET/functions/hid.usb0/protocol
      echo 0 > $GADGET/functions/hid.usb0/subclass
      echo 64 > $GADGET/functions/hid.usb0/report_length
      # Vendor page, 64-byte input and output reports, no report id (the fake's uhid descriptor).
      descriptor='\x06\x00\xff\x09\x01\xa1\x01\x15\x00\x26\xff\x00\x75\x08\x95\x40\x09\x01\x81\x02'
      descriptor+='\x95\x40\x09\x01\x91\x02\xc0'
      printf "$descriptor" > $GADGET/functions/hid.usb0/report_desc
    fi
    ln -s $GADGET/functions/$function.usb0 $GADGET/configs/c.1/
  done
  ls /sys/class/udc > $GADGET/UDC
}
remove_gadget() {
  [ -d $GADGET ] || return 0
  echo "" > $GADGET/UDC 2>/dev/null
  rm -f $GADGET/configs/c.1/hid.usb0 $GADGET/configs/c.1/acm.usb0
  rmdir $GADGET/configs/c.1/strings/0x409 $GADGET/configs/c.1 $GADGET/functions/hid.usb0 \
        $GADGET/functions/acm.usb0 $GADGET/strings/0x409 $GADGET 2>/dev/null
  # Wait until the kernel has let the device go.
  local tries=50
  while (( tries-- > 0 )) && grep -qsi 12bf /sys/bus/usb/devices/*/idVendor; do sleep 0.1; done
}

case_gadget-hid-and-serial() {
  make_gadget 0x0112 "Quennel ARM HID Bootloader" hid acm || { remove_gadget; DETAIL="the gadget could not be made"; return 1; }
  local name=gadget tty
  rm -rf "$WORK/$name.kernel-state" && mkdir -p "$WORK/$name.kernel-state"
  "$FAKE" hidg armhid --node /dev/hidg0 --trace "$WORK/$name.kernel.jsonl" \
    --state "$WORK/$name.kernel-state" > "$WORK/$name.fake.log" 2>&1 &
  FAKE_PID=$!
  wait_for_board 15 hidraw || { remove_gadget; DETAIL="no hidraw node for the gadget"; return 1; }
  tty=$(ls /sys/bus/usb/devices/*/*/tty 2>/dev/null | head -n 1)
  real_run "$name" "$WORK/arm.hex"
  kill -TERM "$FAKE_PID"; wait "$FAKE_PID"; FAKE_PID=
  remove_gadget
  sim_run "$name" armhid "$WORK/arm.hex"
  DETAIL="serial function: /dev/${tty:-none}; exit $REAL_STATUS (simulated: $SIM_STATUS)"
  [ -n "$tty" ] || { DETAIL+="; no tty for the serial function"; return 1; }
  status_is "$SIM_STATUS" && same_wire "$name" && same_memory "$name"
}

# The Tilecores board behind a real USB serial port: a gadget with only a serial (ACM) function
# and the board's vendor and product id, the fake on the gadget's end of the line. --list finds
# the port by its USB ids, and a write gives the simulator's bytes and memories.
case_tilecores-serial() {
  local name=tilecores-serial listing tries=150
  make_gadget 0x002d "Quennel TileCores" acm || { remove_gadget; DETAIL="the gadget could not be made"; return 1; }
  rm -rf "$WORK/$name.kernel-state" && mkdir -p "$WORK/$name.kernel-state"
  "$FAKE" serial tilecores --node /dev/ttyGS0 --trace "$WORK/$name.kernel.jsonl" \
    --state "$WORK/$name.kernel-state" > "$WORK/$name.fake.log" 2>&1 &
  FAKE_PID=$!
  while (( tries-- > 0 )) && ! ls /sys/bus/usb/devices/*/*/tty/ttyACM* > /dev/null 2>&1; do sleep 0.1; done
  real_run "$name.list" --list
  listing=$(grep -m1 '^24' "$WORK/$name.list.out" | tr '\t' ' ')
  real_run "$name" -tilecores "$WORK/tilecores.hex"
  kill -TERM "$FAKE_PID"; wait "$FAKE_PID"; FAKE_PID=
  remove_gadget
  sim_run "$name" tilecores -tilecores "$WORK/tilecores.hex"
  DETAIL="listed: ${listing:-nothing}; exit $REAL_STATUS (simulated: $SIM_STATUS)"
  grep -qP '^24\tTileCores\t.*\t/dev/ttyACM[0-9]+\tUSB\\VID_12BF&PID_002D&REV_0100$' \
    "$WORK/$name.list.out" || { DETAIL+="; the board is not listed on a ttyACM port"; return 1; }
  status_is "$SIM_STATUS" && same_log "$name" && same_stream "$name" && same_memory "$name"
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
