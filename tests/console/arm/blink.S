@ A small Cortex-M program for the ARM boards' tests, linked for the boards' load address
@ 0x2000 (above their 8 KiB bootloader). make.sh turns it into blink-0x2000.bin (raw binary:
@ starts at 0, as every such file does) and blink-0x2000.hex, and a copy linked at 0 into
@ blink-0x0000.hex, and one linked at 0x102000 into blink-0x102000.hex.
        .syntax unified
        .global reset
        .cpu cortex-m0
        .thumb
        .text
        .word   0x20001000              @ initial stack pointer
        .word   reset + 1               @ reset vector (Thumb)
        .rept   46
        .word   idle + 1
        .endr
        .thumb_func
reset:  ldr     r0, =0x50000000         @ a GPIO port
        movs    r1, #1
loop:   str     r1, [r0]
        eors    r1, r1, r0
        b       loop
        .thumb_func
idle:   b       idle
        .ltorg
        .ascii  "blink"
        .balign 4
        .space  500, 0x5A
