; Source of blink.hex: toggles RD0 of a PIC18F4455 in a slow loop. It is placed
; at 0x800, above a USB bootloader, and carries the chip's configuration bytes
; (0x300000-0x30000D: 20 MHz crystal with PLL, watchdog off, MCLR on, LVP off).
; The HEX file was written from this listing by hand-encoding the instructions.

        org     0x800
        goto    main            ; EF10 F004
        org     0x808
        retfie  FAST            ; 0011   high-priority interrupt
        org     0x818
        retfie                  ; 0010   low-priority interrupt

        org     0x820
main:   clrf    TRISD, A        ; 6A95   PORTD all outputs
loop:   btg     LATD, 0, A      ; 708C   toggle RD0
        call    delay           ; EC15 F004
        bra     loop            ; D7FC

delay:  movlw   0xFF            ; 0EFF
        movwf   0x00, A         ; 6E00
d1:     movlw   0xFF            ; 0EFF
        movwf   0x01, A         ; 6E01
d2:     decfsz  0x01, F, A      ; 2E01
        bra     d2              ; D7FE
        decfsz  0x00, F, A      ; 2E00
        bra     d1              ; D7FA
        return                  ; 0012

        org     0x300000        ; CONFIG1L .. CONFIG7H
        db      0x24, 0x0E, 0x3E, 0x1E, 0xFF, 0x81, 0x81
        db      0xFF, 0x0F, 0xC0, 0x0F, 0xE0, 0x0F, 0x40
