#include "USB/framework/WriteContext.h"

#include <algorithm>
#include <string>

#include "ProgramBlock.h"
#include "USB/framework/CorvaneException.h"
#include "UserProgram.h"
#include "scripts/ParseCsvFile.h"

namespace {

// The configuration block is recognised within the first 16 bytes of a block.
constexpr std::uint64_t kConfigWindow = 16;

bool Within(std::uint64_t value, const ProgramBlock& block)
{
    return block.start < value && value < block.start + kConfigWindow;
}

}  // namespace

int WriteContext::Split(const UserProgram& image, const ParseCsvFile& chip, bool is18F)
{
    Clear();
    attached_ = true;
    const std::uint64_t configStart = chip.configStart;
    const std::uint64_t configEnd = configStart + chip.configSize;
    const std::uint64_t eepromStart = chip.eepromStart;
    const std::uint64_t eepromEnd = eepromStart + chip.eepromSize;
    int total = 0;
    std::vector<const ProgramBlock*> skipped;  // the blocks of no class
    for (const auto& owned : image.Blocks()) {
        const ProgramBlock& block = *owned;
        if (Within(configStart, block) || Within(configEnd, block)) {
            configBlock = &block;
            total += chip.configSize;
        } else if (block.start >= eepromStart && block.start < eepromEnd) {
            if (eepromBlocks.size() == kMaxEepromBlocks) {
                CORVANE_FAIL_DETAIL(18, "USBPPPDriver::WriteChip",
                                    "the image holds more than 64 EEPROM blocks for " +
                                        chip.chipName);
            }
            eepromBlocks.push_back(&block);
            total += block.length / 2;
        } else if (block.start < chip.programSize) {
            programList.push_back(&block);
            highestAddress = block.end() - 1;
            total += kStepsPerProgramBlock;
        } else {
            skipped.push_back(&block);
        }
        if (is18F && block.start == chip.extraAreaStart) {
            extraAreaBlock = &block;
        }
    }
    notWritten = DataRanges(image, [&](const ProgramBlock& block) {
        return std::find(skipped.begin(), skipped.end(), &block) != skipped.end();
    });
    TrimEeprom();
    return total;
}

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
    const auto found = std::lower_bound(
        programList.begin(), programList.end(), address,
        [](const ProgramBlock* block, std::uint64_t value) { return block->end() <= value; });
    return found == programList.end() ? nullptr : *found;
}

const ProgramBlock* WriteContext::ProgramBlockAt(std::uint64_t address) const
{
    const ProgramBlock* block = ProgramBlockFrom(address);
    return block && block->Contains(address) ? block : nullptr;
}

std::uint8_t WriteContext::ProgramByte(std::uint64_t address) const
{
    const ProgramBlock* block = ProgramBlockAt(address);
    return block ? block->data()[address - block->start] : 0xFF;
}
