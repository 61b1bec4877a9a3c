# The kernel lab's USB cases: listing, writing and reading the pipe, HID and serial boards, the
# faults of a real bus (a board that stops answering, is pulled out, stalls, is held by another
# program or may not be opened) and hot-plug. Read by tests/kernel/guest-cases.sh, whose
# helpers they use.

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

lab_case list-hid short
case_list-hid() {
  listed list-hid uhid armhid 7 \
    '^7\tARM HID\t.*\t/dev/hidraw[0-9]+\tHID\\VID_12BF&PID_0112&REV_[0-9A-F]{4}$'
}

lab_case list-pipe
case_list-pipe() {
  listed list-pipe usbip tiko40 5 '^5\tTIKO 40P\t.*\tUSB\\VID_12BF&PID_00D0&REV_0100$'
}

lab_case pic-write-read short
case_pic-write-read() {
  write_read_and_compare pic-write-read usbip tiko40 "$BLINK" -tiko40 -- -chip 18F4455
}

lab_case armhid-write short
case_armhid-write() {
  write_and_compare armhid-write uhid armhid "$WORK/arm.hex"
}

lab_case block-write
case_block-write() {
  write_and_compare block-write uhid tikodsp16 "$WORK/dsp.hex" -tikodsp16
}

lab_case hid-over-usb
case_hid-over-usb() {
  write_and_compare hid-over-usb usbip armhid "$WORK/arm.hex"
}

lab_case stops-answering
case_stops-answering() {
  write_and_compare stops-answering usbip "tiko40,fault=drop@6" "$BLINK" -tiko40 &&
    [ "$REAL_STATUS" != 0 ]
}

lab_case pulled-mid-write
case_pulled-mid-write() {
  write_and_compare pulled-mid-write usbip "tiko40,fault=remove@9" "$BLINK" -tiko40 &&
    [ "$REAL_STATUS" != 0 ]
}

lab_case stalled-endpoint
case_stalled-endpoint() {
  start_fake stalled usbip tiko40 --stall-at 4 || { DETAIL="the fake board did not appear"; return 1; }
  real_run stalled -tiko40 "$BLINK"
  stop_fake
  DETAIL="exit $REAL_STATUS: $(grep -m1 'Corvane Error' "$WORK/stalled.out")"
  [ "$REAL_STATUS" != 0 ] && [ "$REAL_STATUS" != 124 ] && [ "$REAL_STATUS" != 137 ]
}

lab_case busy short
case_busy() {
  start_fake busy usbip tiko40 || { DETAIL="the fake board did not appear"; return 1; }
  local dev holder
  dev=$(grep -lsi 12bf /sys/bus/usb/devices/*/idVendor | head -n 1)
  "$FAKE" hold "$(usb_node "${dev%/*}")" 0 > "$WORK/busy.hold.log" 2>&1 &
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

lab_case no-permission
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

lab_case hotplug-no-udevd short
case_hotplug-no-udevd() {
  [ ! -e /run/udev/control ] || { DETAIL="udevd is running"; return 1; }
  hotplug hotplug-no-udevd
}

lab_case hotplug-udevd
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

lab_case hid-write-stuck
# A HID report the board never takes: the write ends with 54 within the driver's time-out,
# not with 6 when the kernel's own time-out passes.
case_hid-write-stuck() {
  start_fake hid-stuck usbip armhid --hold-from 2 || { DETAIL="the fake board did not appear"; return 1; }
  real_run hid-stuck "$WORK/arm.hex"
  stop_fake
  DETAIL="exit $REAL_STATUS: $(grep -m1 'Corvane Error' "$WORK/hid-stuck.out")"
  status_is 54 && has_text hid-stuck "Timeout waiting for response from chip."
}

lab_case composite-keeps-hid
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

lab_case gadget-hid-and-serial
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

lab_case tilecores-serial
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

