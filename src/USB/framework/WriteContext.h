#pragma once

#include <cstdint>
#include <vector>

#include "USB/framework/DataRanges.h"

class ParseCsvFile;
class ProgramBlock;
class UserProgram;

// The program image of one programmer-board write, split by the chip's memory map into program
// memory, configuration and EEPROM. It refers to the image's blocks and owns none of them, so it
// lives only while the write runs.
class WriteContext {
public:
    static constexpr int kMaxEepromBlocks = 64;
    // Progress steps per program block (one per 32-byte block packet).
    static constexpr int kStepsPerProgramBlock = 8;

    // Splits `image` for `chip` and returns the number of progress steps of the write. A block
    // goes to the first class that fits: configuration (the configuration range starts or ends
    // within its first 16 bytes), EEPROM (it starts in the EEPROM range), program memory (it
    // starts below the program size); others are not written (their data is kept in
    // `notWritten`). More EEPROM blocks than a write can carry fail with 18.
    int Split(const UserProgram& image, const ParseCsvFile& chip, bool is18F);

    // The ID locations: four words before the configuration word of a 14-bit chip (gpasm's
    // __IDLOCS at image 0x4000-0x4007), eight bytes at 0x200000 of a PIC18.
    static constexpr int kIdWords = 4;
    static constexpr int kPic16ConfigWordIndex = 7;  // word of configuration memory
    static std::uint64_t Pic16IdStart(const ParseCsvFile& chip);
    static DataRange IdLocations(const ParseCsvFile& chip, bool is18F);

    // The warnings (code 20) for the data of `notWritten`: a piece in the ID locations says
    // that those are not written, any other names the chip's program memory.
    void WarnNotWritten(const ParseCsvFile& chip, bool is18F) const;
    // The warning for the ID words that the configuration block holds, for a chip whose
    // scripts do not reach them.
    void WarnIdsNotWritten(const ParseCsvFile& chip) const;
    void Clear() { *this = WriteContext(); }
    bool Empty() const { return !attached_; }

    // The program block holding `address`, or none.
    const ProgramBlock* ProgramBlockAt(std::uint64_t address) const;
    // The first program block that holds `address` or lies above it, or none.
    const ProgramBlock* ProgramBlockFrom(std::uint64_t address) const;
    // The image byte at `address` among the program blocks; 0xFF where none holds one.
    std::uint8_t ProgramByte(std::uint64_t address) const;

    std::vector<const ProgramBlock*> programList;  // program memory, in image order
    std::uint64_t highestAddress = 0;               // end - 1 of the last program block
    std::vector<const ProgramBlock*> eepromBlocks;
    const ProgramBlock* configBlock = nullptr;
    const ProgramBlock* extraAreaBlock = nullptr;  // PIC18: the block at extraAreaStart
    int eepromBlockCount = 0;  // EEPROM blocks written: trailing blank blocks dropped
    int lastEepromLength = 0;  // bytes of the last counted block up to its last non-blank byte
    std::vector<DataRange> notWritten;  // the data of the blocks of no class, in address order

private:
    void TrimEeprom();

    bool attached_ = false;
};
