#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

// The programming facts of the PIC chips a programmer board's socket can hold, from the chips'
// programming specifications: device ids, memory sizes, write latches or buffers, how an erase
// is started and how long erasing and programming take.
class IcspChipModels {
public:
    // How a 14-bit-word chip's "Begin Programming" (0x08) writes its latches.
    enum class Pic16Write {
        EraseProgram,  // erases and programs the latch group (16F87xA, 16F84A)
        ProgramOnly,   // programs only: a cell can lose bits, never gain them
        RowErase,      // 0x08 erases a 32-word row; 0x18 ... 0x17 programs (16F87/88)
    };
    // Optional commands of the 14-bit command set.
    enum Pic16Command : unsigned {
        kChipErase = 1u << 0,        // 0x1F
        kExternalProgram = 1u << 1,  // 0x18 begin, ended by kEndCommand
        kEnd17 = 1u << 2,            // 0x17 End Programming
        kEnd0A = 1u << 3,            // 0x0A End Programming
        kRowErase = 1u << 4,         // 0x11
        kResetAddress = 1u << 5,     // 0x16
        kBulkByBegin = 1u << 6,      // a bulk erase (0x09/0x0B) runs at the next 0x08
    };

    struct Pic16 {
        const char* name;
        std::uint16_t deviceId;  // the word at configuration address 6, revision bits clear
        std::uint32_t flashWords;
        std::uint32_t eepromBytes;
        int configWords;
        std::uint32_t configBase;  // 0x2000, or 0x8000 on the enhanced parts
        int latches;
        Pic16Write write;
        unsigned commands;
        int programUs;  // programming time (the least for an externally timed one)
        int eraseUs;    // bulk or chip erase
    };

    enum class Pic18Erase {
        Family2xxx,  // 0x3F3F to 0x3C0005, 0x8F8F to 0x3C0004; P11 5 ms
        FamilyK,     // 0x0F0F / 0x8F8F (K22, K50); P11 15 ms
        FamilyXx2,   // 0x80 to 0x3C0004 (18F252/452)
    };

    struct Pic18 {
        const char* name;
        std::uint16_t deviceId;  // DEVID2 << 8 | DEVID1, revision bits clear
        std::uint32_t flashBytes;
        std::uint32_t eepromBytes;
        int writeBuffer;  // bytes programmed at once
        Pic18Erase erase;
        int configP9Us;   // programming pulse a configuration byte needs
        int p10Us;        // time PGC stays low after a programming pulse
        // What an erased chip reads at 0x300000-0x30000D; 0 where no byte is implemented.
        std::array<std::uint8_t, 14> blankConfig;
        // The bits each of those bytes implements: the others read 0 whatever is written, and
        // a byte without any is not written at all.
        std::array<std::uint8_t, 14> configBits;
    };

    static std::span<const Pic16> Pic16Chips();
    static std::span<const Pic18> Pic18Chips();
    // The chip of this name (without regard to case), or null.
    static const Pic16* FindPic16(std::string_view name);
    static const Pic18* FindPic18(std::string_view name);
};
