/*
 * Sorts an image's blocks by the chip's memory map, then answers address lookups and words
 * warnings from the result. Split has to run first: it drops the earlier state, fills the block
 * lists and the left-over ranges, and last measures the EEPROM data. The lookups search the
 * program list by halves and so rely on its ascending address order. The block pointers are usable
 * only while the image keeps its blocks.
 */
#include "USB/framework/WriteContext.h"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_set>

#include "ProgramBlock.h"
#include "USB/framework/CorvaneException.h"
#include "USB/framework/FlashRange.h"
#include "USB/framework/WarningList.h"
#include "UserProgram.h"
#include "scripts/ParseCsvFile.h"

namespace {

// The configuration block is recognised within the first 16 bytes of a block.
constexpr std::uint64_t kConfigWindow = 16;

bool Within(std::uint64_t value, const ProgramBlock& block)
{
    // The block's own start does not count: a block at 0x4000 matches 0x4001 to 0x400F. A block
    // that starts exactly at the configuration is recognised by the configuration's end instead,
    // when that lies 1 to 15 bytes further on.
    return block.start < value && value < block.start + kConfigWindow;
}

constexpr std::uint64_t kPic18IdStart = 0x200000;

std::string IdsNotWritten(const DataRange& range, const ParseCsvFile& chip)
{
    return "Data at " + range.Text() + " not written: the " + chip.chipName +
           "'s ID locations are not written";
}

}  // namespace

int WriteContext::Split(const UserProgram& image, const ParseCsvFile& chip, bool is18F)
{
    // Clearing replaces the whole object, attached_ included, so it must come before the flag is
    // set.
    Clear();
    attached_ = true;
    const std::uint64_t configStart = chip.configStart;
    const std::uint64_t configEnd = configStart + chip.configSize;
    const std::uint64_t eepromStart = chip.eepromStart;
    const std::uint64_t eepromEnd = eepromStart + chip.eepromSize;
    int total = 0;
    std::unordered_set<const ProgramBlock*> skipped;  // the blocks of no class
    for (const auto& owned : image.Blocks()) {
        const ProgramBlock& block = *owned;
        if (Within(configStart, block) || Within(configEnd, block)) {
            configBlock = &block;
            total += chip.configSize;
        } else if (block.start >= eepromStart && block.start < eepromEnd) {
            // Tested before the block is added, so the 64th is accepted and the 65th fails.
            if (eepromBlocks.size() == kMaxEepromBlocks) {
                CORVANE_FAIL_DETAIL(18, "USBPPPDriver::WriteChip",
                                    "the image holds more than 64 EEPROM blocks for " +
                                        chip.chipName);
            }
            eepromBlocks.push_back(&block);
            // One step for every two bytes, rounded down.
            total += block.length / 2;
        } else if (block.start < chip.programSize) {
            // Only the start decides: a block that begins below the program size is taken whole,
            // even if it runs past it.
            programList.push_back(&block);
            highestAddress = block.end() - 1;
            total += kStepsPerProgramBlock;
        } else {
            skipped.insert(&block);
        }
        // Stands apart from the chain above because this block also keeps the class it got there.
        if (is18F && block.start == chip.extraAreaStart) {
            extraAreaBlock = &block;
        }
    }
    // A set, so that an image of many blocks outside the chip costs no more than its blocks.
    notWritten = DataRanges(image, [&](const ProgramBlock& block) { return skipped.contains(&block); });
    // Needs the finished EEPROM list, as it searches from the end.
    TrimEeprom();
    return total;
}

std::uint64_t WriteContext::Pic16IdStart(const ParseCsvFile& chip)
{
    // Steps back seven words of two bytes: a configuration word at 0x400E gives 0x4000.
    return chip.configStart - 2 * kPic16ConfigWordIndex;
}

DataRange WriteContext::IdLocations(const ParseCsvFile& chip, bool is18F)
{
    const std::uint64_t first = is18F ? kPic18IdStart : Pic16IdStart(chip);
    // The last address is inclusive, hence the - 1: eight bytes from 0x200000 end at 0x200007.
    return {first, first + (is18F ? 8 : 2 * kIdWords) - 1};
}

void WriteContext::WarnNotWritten(const ParseCsvFile& chip, bool is18F) const
{
    const FlashRange programMemory(0, chip.programSize, "the " + chip.chipName + "'s program memory is");
    const DataRange ids = IdLocations(chip, is18F);
    for (const DataRange& range : notWritten) {
        // The part below the ID locations, the part in them, the part above them.
        const DataRange pieces[] = {{range.first, std::min(range.last, ids.first - 1)},
                                    {std::max(range.first, ids.first), std::min(range.last, ids.last)},
                                    {std::max(range.first, ids.last + 1), range.last}};
        for (std::size_t i = 0; i < 3; ++i) {
            const DataRange& piece = pieces[i];
            // A piece that the range does not touch has its first address above its last. With ID
            // locations at 0x4000-0x4007, the range 0x4004-0x4010 gives 0x4004-0x3FFF, which is
            // passed over, then 0x4004-0x4007 and 0x4008-0x4010.
            if (piece.first > piece.last) {
                continue;
            }
            AddWarning(20, i == 1 ? IdsNotWritten(piece, chip) : programMemory.NotWritten(piece));
        }
    }
}

void WriteContext::WarnIdsNotWritten(const ParseCsvFile& chip) const
{
    if (!configBlock) {
        return;
    }
    const DataRange ids = IdLocations(chip, false);
    std::optional<DataRange> held;
    for (std::uint64_t at = ids.first; at <= ids.last; ++at) {
        if (configBlock->Contains(at) && configBlock->data()[at - configBlock->start] != 0xFF) {
            // Keeps the first non-blank address and moves the end along, so one range covers
            // everything: data at 0x4000 and 0x4006 is reported as 0x4000-0x4006, blank bytes
            // between them included.
            held = DataRange{held ? held->first : at, at};
        }
    }
    if (held) {
        AddWarning(20, IdsNotWritten(*held, chip));
    }
}

// Looks backwards for the last byte that is not 0xFF. If the second of two blocks is blank and the
// first has its last data at index 4, the count becomes 1 and the length 5. Blank blocks before
// that point stay counted; when everything is blank, both values stay 0.
void WriteContext::TrimEeprom()
{
    for (int b = static_cast<int>(eepromBlocks.size()) - 1; b >= 0; --b) {
        const ProgramBlock& block = *eepromBlocks[static_cast<std::size_t>(b)];
        for (int i = block.length - 1; i >= 0; --i) {
            if (block.data()[i] != 0xFF) {
                eepromBlockCount = b + 1;
                lastEepromLength = i + 1;
                return;
            }
        }
    }
}

const ProgramBlock* WriteContext::ProgramBlockFrom(std::uint64_t address) const
{
    if (programList.empty() || address > highestAddress) {
        return nullptr;
    }
    // Finds the first block whose exclusive end lies above the address. With blocks at 0x000-0x0FF
    // and 0x200-0x2FF, address 0x100 gives the second one.
    const auto found = std::lower_bound(
        programList.begin(), programList.end(), address,
        [](const ProgramBlock* block, std::uint64_t value) { return block->end() <= value; });
    return found == programList.end() ? nullptr : *found;
}

const ProgramBlock* WriteContext::ProgramBlockAt(std::uint64_t address) const
{
    // The block found may start above the address, so it must still be checked for holding it.
    const ProgramBlock* block = ProgramBlockFrom(address);
    return block && block->Contains(address) ? block : nullptr;
}

std::uint8_t WriteContext::ProgramByte(std::uint64_t address) const
{
    const ProgramBlock* block = ProgramBlockAt(address);
    return block ? block->data()[address - block->start] : 0xFF;
}
