# The kernel lab's cases for the bulk (WinUSB-style), programmer, dsPIC, ARM pipe and robot
# boards: each family's identification, endpoints and time-outs through the real kernel, with
# USB/IP. Read by tests/kernel/guest-cases.sh, whose helpers they use.

# The programs, made once per case in the work folder.
# A dsPIC33 program: code, a table further up and ten configuration registers.
dspic33_program() {
  {
    hex_data 0x0000 "$(pattern 512 17 dspic)"
    hex_data 0x1000 "$(pattern 144 82 dspic)"
    hex_data 0x1F00000 "07FF00004FFF0000CFFF000083FF0000E7FF00007FFF000077FF0000C3FF0000FFFF0000DFFF0000"
    echo ":00000001FF"
  } > "$1"
}
# A dsPIC30F4011 program: code, EEPROM and its 16-bit configuration registers.
dspic30_program() {
  {
    hex_data 0x0000 "$(pattern 768 33 dspic)"
    hex_data 0x7E00 "$(pattern 256 68 dspic)"
    hex_data 0xFFF800 "$(pattern 2048 5 dspic)"
    hex_data 0x1F00000 "03C700003F8700000F8100003F000000FFFF0000FFFF000003C00000"
    echo ":00000001FF"
  } > "$1"
}
# A PIC18F4550 program: code, a table, EEPROM data and the configuration bytes.
pic18_program() {
  {
    hex_data 0x0000 "$(pattern 704 33)"
    hex_data 0x0C00 "$(pattern 96 119)"
    hex_data 0xF00000 "$(pattern 48 144)"
    hex_data 0x300000 "240E3F1E008181000FC00FE00F40"
    echo ":00000001FF"
  } > "$1"
}
# A PIC16F877A program: 14-bit code words, EEPROM data (one byte a word) and the configuration
# word.
pic16_program() {
  {
    hex_data 0x0000 "$(pattern 704 33 pic16)"
    hex_data 0x0C00 "$(pattern 96 119 pic16)"
    hex_data 0x4200 "$(pattern 48 144 | sed -E 's/(..)/\100/g')"
    hex_data 0x400E "723F"
    echo ":00000001FF"
  } > "$1"
}

lab_case kx330-write-read short
case_kx330-write-read() {
  dspic33_program "$WORK/dspic33.hex"
  write_read_and_compare kx330-write-read usbip kx330 "$WORK/dspic33.hex" -kx330 -config \
    -- -kx330 --read-size 0x2000
}

# Kind 21 also writes the fuses of its AVR target (a memory of its own).
lab_case tb5206-write-read
case_tb5206-write-read() {
  dspic33_program "$WORK/dspic33.hex"
  write_read_and_compare tb5206-write-read usbip tb5206 "$WORK/dspic33.hex" -kx330 -config \
    -- -kx330 --read-size 0x2000
}

lab_case kx210v9-write-read
case_kx210v9-write-read() {
  pic18_program "$WORK/pic18f4550.hex"
  write_read_and_compare kx210v9-write-read usbip kx210v9 "$WORK/pic18f4550.hex" \
    -chip 18F4550 -config -- -chip 18F4550
}

lab_case tb5205-write-read
case_tb5205-write-read() {
  pic18_program "$WORK/pic18f4550.hex"
  write_read_and_compare tb5205-write-read usbip tb5205 "$WORK/pic18f4550.hex" \
    -chip 18F4550 -config -- -chip 18F4550
}

# The KX210 on MPUSB pipes (endpoints 0x01 and 0x81) with a 14-bit chip.
lab_case kx210-write-read
case_kx210-write-read() {
  pic16_program "$WORK/pic16f877a.hex"
  write_read_and_compare kx210-write-read usbip kx210,chip=16F877A "$WORK/pic16f877a.hex" \
    -chip 16F877A -config -- -chip 16F877A
}

lab_case dspic-write-read
case_dspic-write-read() {
  dspic30_program "$WORK/dspic30f4011.hex"
  write_read_and_compare dspic-write-read usbip dspic,chip=30F4011 "$WORK/dspic30f4011.hex" \
    -chip 30F4011 -config -- -chip 30F4011 --read-size 0x8000
}

# usb_product PID: the sysfs folder of the USB device of vendor 0x12BF with product PID (4 hex
# digits), if the kernel has one.
usb_product() {
  local product
  for product in /sys/bus/usb/devices/*/idProduct; do
    if grep -qsi "^$1\$" "$product" && grep -qsi '^12bf$' "${product%/*}/idVendor"; then
      echo "${product%/*}"
      return 0
    fi
  done
  return 1
}

# The ARM pipe bootloader, found by its vendor-specific interface, written; its 'x' starts the
# application: the bootloader (0x0100) leaves the bus and the application (0x0101, a HID device)
# comes back in its place. Put back into its bootloader, the board is read back.
lab_case armboot-write-read
case_armboot-write-read() {
  local name=armboot-write-read.write board=armboot,reappear=500 tries=100 app= hidraw=
  start_fake "$name" usbip "$board" || { DETAIL="the fake board did not appear"; return 1; }
  real_run "$name" "$WORK/arm.hex"
  while (( tries-- > 0 )) && ! app=$(usb_product 0101); do sleep 0.1; done
  if [ -n "$app" ]; then
    hidraw=$(ls "$app"/*/*/hidraw 2>/dev/null | head -n 1)
  fi
  local bootloader_left=yes
  usb_product 0100 > /dev/null && bootloader_left=no
  stop_fake
  sim_run "$name" "$board" "$WORK/arm.hex"
  DETAIL="exit $REAL_STATUS (simulated: $SIM_STATUS); bootloader left: $bootloader_left;"
  DETAIL+=" application: ${app:+${app##*/} as }${hidraw:-nothing}"
  status_is "$SIM_STATUS" && status_is 0 && same_wire "$name" && same_memory "$name" ||
    return 1
  [ "$bootloader_left" = yes ] && [ -n "$hidraw" ] || return 1
  local written=$DETAIL
  read_and_compare armboot-write-read usbip armboot --read-size 0x200
  DETAIL="write: $written; read: $DETAIL"
}

# The robot's USB side (a HID board): -pvrename on a terminal writes a new name and key, then a
# second run reads the name back and changes the key again, which the robot accepts only with
# the key the first run wrote.
lab_case robot-usb-rename
case_robot-usb-rename() {
  local name=robot-usb-rename board=pv,btname=OLD,btkey=0000 run
  local answers=("Robo1\ny\n0000\n4321\n4321\n" "\ny\n4321\n2468\n2468\n")
  rm -rf "$WORK/$name.kernel-state" "$WORK/$name.sim-state"
  mkdir -p "$WORK/$name.kernel-state" "$WORK/$name.sim-state"
  for run in 1 2; do
    KEEP_STATE=1 start_fake "$name" usbip "$board" ||
      { DETAIL="the fake board did not appear"; return 1; }
    printf "${answers[run - 1]}" | on_terminal "$name.$run" "$CORVANE" --headless -pvrename
    REAL_STATUS=$?
    stop_fake
    mv "$WORK/$name.kernel.jsonl" "$WORK/$name.kernel-$run.jsonl"
    printf "${answers[run - 1]}" | on_terminal "$name.sim-$run" "$CORVANE" --simulate "$board" \
      --sim-fast --sim-trace "$WORK/$name.sim-$run.jsonl" --sim-state "$WORK/$name.sim-state" \
      --headless -pvrename
    SIM_STATUS=$?
    DETAIL+="; run $run: exit $REAL_STATUS (simulated: $SIM_STATUS)"
    status_is 0 && status_is "$SIM_STATUS" || return 1
    has_text "$name.$run" "Status: COMPLETE! OK." || return 1
  done
  has_text "$name.1" "Pacer Vettle Bluetooth Settings (Robo1)" &&
    has_text "$name.2" "New name [Robo1]:" || return 1
  cat "$WORK/$name.kernel-1.jsonl" "$WORK/$name.kernel-2.jsonl" > "$WORK/$name.kernel.jsonl"
  cat "$WORK/$name.sim-1.jsonl" "$WORK/$name.sim-2.jsonl" > "$WORK/$name.sim.jsonl"
  same_wire "$name" && same_memory "$name"
}

# A bulk board that another program holds: the write fails at once with 17 and says so.
lab_case winusb-busy
case_winusb-busy() {
  dspic33_program "$WORK/dspic33.hex"
  start_fake winusb-busy usbip kx330 || { DETAIL="the fake board did not appear"; return 1; }
  local holder
  "$FAKE" hold "$(usb_node "$(usb_product 00b1)")" 0 > "$WORK/winusb-busy.hold.log" 2>&1 &
  holder=$!
  sleep 0.5
  real_run winusb-busy -kx330 "$WORK/dspic33.hex"
  kill -TERM "$holder"; wait "$holder" 2>/dev/null
  stop_fake
  DETAIL="exit $REAL_STATUS: $(grep -m1 'in use' "$WORK/winusb-busy.out")"
  grep -q held "$WORK/winusb-busy.hold.log" || { DETAIL+="; the holder did not claim the board"; return 1; }
  status_is 17 && has_text winusb-busy "is in use by another program"
}

# A bulk board pulled out in the middle of a write: the failure the simulated bus gives, no
# success and no hang.
lab_case winusb-pulled
case_winusb-pulled() {
  dspic33_program "$WORK/dspic33.hex"
  write_and_compare winusb-pulled usbip "kx330,fault=remove@20" "$WORK/dspic33.hex" -kx330 -config &&
    [ "$REAL_STATUS" != 0 ] && has_text winusb-pulled "File not sent!"
}

# The kinds no case above covers, one write each through USB/IP, compared with the simulator:
# the other PIC bootloader boards, the HID block bootloaders and prototype boards, and the
# remaining bulk boards (their own product ids and endpoints).
lab_case other-kinds-write
case_other-kinds-write() {
  local row board file switches written= result
  make_hex "$WORK/proto.hex" 1000 8
  { hex_data 0xFF00 "$(printf 'Quennel KX210v9' | od -An -tx1 | tr -d ' \n')"; cat "$WORK/dsp.hex"; } \
    > "$WORK/kx210v9bl.hex"
  pic18_program "$WORK/pic18f4550.hex"
  dspic33_program "$WORK/dspic33.hex"
  local rows=(
    "pc $BLINK -pc" "volc $BLINK -volc" "hlpic $BLINK -hlpic" "tiko28 $BLINK -tiko28"
    "stproto $WORK/proto.hex -stproto" "stproject $WORK/proto.hex -stproject"
    "volcdsp16 $WORK/dsp.hex -volcdsp16" "kx210v9BL $WORK/kx210v9bl.hex -kx210v9BL"
    "tb5201 $WORK/pic18f4550.hex -chip 18F4550 -config"
    "tb5202 $WORK/dspic33.hex -kx330 -config" "tb5203 $WORK/dspic33.hex -kx330 -config"
    "tb5204 $WORK/dspic33.hex -kx330 -config"
  )
  for row in "${rows[@]}"; do
    read -r board file switches <<< "$row"
    # shellcheck disable=SC2086
    write_and_compare "other-kinds-$board" usbip "$board" "$file" $switches
    result=$?
    written+="; $board: ${DETAIL#; }"
    DETAIL=$written
    (( result == 0 )) || return 1
  done
}
