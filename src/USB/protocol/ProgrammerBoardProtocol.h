#pragma once

#include <array>
#include <cstdint>

// The packet protocol of the programmer boards (KX210, KX210 v9, TB5201, TB5205), shared by the
// driver and the board simulator. Every exchange is one packet from the PC and one reply; the
// board knows no chip: it runs uploaded byte sequences (schemes) from numbered slots and clocks
// single ICSP transfers with 16-bit operands into and out of the target chip.
namespace ProgrammerBoard {

enum Packet : std::uint8_t {
    Version = 0x00,         // reply: bytes 1..4 the four version numbers
    ReadFlash = 0x01,       // 0x01, 0x20, family, 0, 0: the next 32 bytes of program memory
    WriteFlash = 0x02,      // 0x02, 0x20, 0, 0, 0, 32 bytes: written with the scheme in slot 1
    ReadEeprom = 0x04,      // 0x04, 0x20, family, 0, 0: the next 32 EEPROM units
    UploadScheme = 0x10,    // 0x10, n, slot, 0, 0, n scheme bytes
    EnterProgMode = 0x14,   // runs the scheme in slot 4
    LeaveProgMode = 0x15,   // runs the scheme in slot 5
    Icsp = 0x16,            // 0x16, 8, kind, code, 0, operand low, high, 6 zeros
    Supply = 0x18,          // reply byte 2: the supply reading
    BoardConfig = 0x19,     // reply byte 2: type flag, byte 3: scale code
    ChipIdQuery = 0x24,     // 0x24, 0x06, 0x80 (TB5201, TB5205): reply bytes 1, 2 the id
    ChipIdFollowUp = 0x25,  // 0x25, 0x00: after a query that gave no identifier
    FirmwareUpdate = 0xFF,  // KX210 v9: hand over to the board's own update
};

constexpr int kPacketSize = 64;
constexpr int kBlockBytes = 32;                // program or EEPROM bytes per block packet
constexpr int kBlockHeader = 5;                // bytes before the data of a block packet or reply
constexpr int kSchemeHeader = 5;               // bytes before the scheme of an upload packet
constexpr int kMaxSchemeBytes = kPacketSize - kSchemeHeader;  // 59
constexpr int kIcspPacketLength = 13;

// Reply lengths the driver asks for.
constexpr int kVersionReplyLength = 5;
constexpr int kBlockReplyLength = kBlockHeader + kBlockBytes;  // 37, for 0x01, 0x02 and 0x04
constexpr int kAckReplyLength = 1;                             // 0x10, 0x14, 0x15
constexpr int kIcspReplyLength = 10;                           // bytes 2..9 are the reply data
constexpr int kSupplyReplyLength = 4;
constexpr int kBoardConfigReplyLength = 5;
constexpr int kChipIdReplyLength = 3;
constexpr int kFollowUpReplyLength = 2;

// The family byte of the block packets.
constexpr std::uint8_t kFamily14Bit = 0x10;
constexpr std::uint8_t kFamilyPic18 = 0x12;

// Kinds of one ICSP transfer (packet 0x16 byte 2).
enum TransferKind : std::uint8_t {
    Pic16Command = 0,  // 6-bit command only
    Pic16Load = 1,     // 6-bit command, then a 14-bit data word loaded
    Pic16Read = 2,     // 6-bit command, then a data word read
    Pic18Write = 3,    // 4-bit command with a 16-bit operand
    Pic18Read = 4,     // 4-bit command, then 8 bits read
    BoardCommand = 9,  // a command of the board itself (code = scheme code)
};

// Board command code that a class-4 command word becomes: a programming wait the board times;
// operand low byte and high byte give the wait (0 is never sent: 10 and 1 take their place).
constexpr std::uint8_t kProgrammingWaitCode = 29;

// Scheme slots.
constexpr std::uint8_t kEntrySlot = 4;
constexpr std::uint8_t kExitSlot = 5;

// Command words (bits 6-8 the class, bits 0-5 the chip's command code) used by the driver.
enum CommandWord : int {
    LoadConfiguration = 0x0C0,  // 14-bit family: load configuration (PC to 0x2000)
    IncrementAddress = 0x046,   // 14-bit family: increment address
    ReadProgramData = 0x084,    // 14-bit family: read data from program memory
    ProgrammingWait = 0x100,    // board: programming wait
    TableReadPostInc = 0x189,   // PIC18: table read, post-increment
    CoreInstruction = 0x1C0,    // PIC18: core instruction
    TableWritePostInc2 = 0x1CD,  // PIC18: table write, post-increment by 2
    TableWriteStartProgramming = 0x1CF,  // PIC18: table write, start programming
};

// The built-in entry and exit schemes of the two board types.
inline constexpr std::array<std::uint8_t, 18> kEntrySchemeType1 = {
    9, 6, 9, 30, 9, 0, 9, 3, 9, 20, 9, 31, 9, 20, 9, 5, 9, 20};
inline constexpr std::array<std::uint8_t, 10> kEntrySchemeType2 = {9, 6, 9, 0, 9, 3, 9, 2, 9, 4};
inline constexpr std::array<std::uint8_t, 8> kExitSchemeType1 = {9, 0, 9, 3, 9, 4, 9, 7};

}  // namespace ProgrammerBoard
