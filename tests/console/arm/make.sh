#!/bin/sh
# Makes the ARM test programs from blink.S with Debian's binutils-arm-none-eabi. The outputs are
# kept in the repository, so the tests need no cross tools.
set -eu
cd "$(dirname "$0")"
arm-none-eabi-as -o blink.o blink.S
for base in 0x2000 0x0000 0x102000; do
  arm-none-eabi-ld -Ttext="$base" -e reset -o blink.elf blink.o
  arm-none-eabi-objcopy -O ihex blink.elf "blink-$base.hex"
done
arm-none-eabi-ld -Ttext=0x2000 -e reset -o blink.elf blink.o
arm-none-eabi-objcopy -O binary blink.elf blink-0x2000.bin
chmod 644 blink-0x2000.bin
rm -f blink.o blink.elf
