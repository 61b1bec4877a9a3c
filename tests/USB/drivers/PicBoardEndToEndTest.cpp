#include <gtest/gtest.h>

#include <algorithm>

#include "ImageTestSupport.h"
#include "USB/PicTestSupport.h"
#include "USB/USBScheduler.h"
#include "USB/framework/WarningList.h"
#include "scripts/ParseCsvFile.h"

namespace {

struct PicKind {
    const char* board;
    int kind;
    const char* chip;
    std::uint32_t flashSize;
};

std::ostream& operator<<(std::ostream& out, const PicKind& kind)
{
    return out << kind.board;
}

// Each PIC bootloader board written from a HEX file through the scheduler and read back the way
// the main window reads a chip: areas sized by the chip table, adjusted by the driver.
class PicBoardEndToEndTest : public PicBoardFixture, public ::testing::WithParamInterface<PicKind> {
protected:
    // Reads one area as the main window does and returns the bytes with their start address.
    std::pair<int, std::vector<std::uint8_t>> ReadArea(USBScheduler& scheduler, int area, int start,
                                                       int length)
    {
        scheduler.FirstDevice()->AdjustReadArea(area, &start, &length);
        // Exactly the length asked, as the main window allocates it.
        std::vector<std::uint8_t> buffer(static_cast<std::size_t>(length), 0xFF);
        scheduler.ReturnProgFromDevice(buffer.data(), length, start, &host, area);
        return {start, buffer};
    }
};

TEST_P(PicBoardEndToEndTest, HexFileIsWrittenAndReadBackInEveryArea)
{
    const PicKind& kind = GetParam();
    Simulate(kind.board, {true, "", dir.File("wire.jsonl")});

    // A program as a compiler leaves it: code from 0x800, a table further up, the ID locations,
    // EEPROM data and the configuration bytes.
    TestImage source;
    source.Put(0x800, Pattern(1000, 0x21))
        .Put(0x4F00, Pattern(96, 0x77))
        .Put(0x200000, {1, 2, 3, 4, 5, 6, 7, 8})
        .Put(0xF00000, Pattern(48, 0x90))
        .Put(0x300000, {0x24, 0x0E, 0x3F, 0x1E, 0x00, 0x81, 0x81, 0x00, 0x0F, 0xC0, 0x0F, 0xE0,
                        0x0F, 0x40});
    const std::string file = dir.File("program.hex");
    source.image.Save(file);
    TestImage loaded;
    loaded.image.requestedBlockSize = 256;
    loaded.image.Load(file);

    USBScheduler scheduler;
    host.commandLine.writeConfig = true;
    WarningList.clear();
    EXPECT_EQ(scheduler.WriteToDevice(&loaded.image, 256, &host), 1);
    ASSERT_EQ(scheduler.DeviceCount(), 1);
    EXPECT_EQ(scheduler.CurrentDevice().kind, kind.kind);
    // The bootloader cannot write the ID locations: the write goes on and says so.
    ASSERT_EQ(WarningList.size(), 1u);
    EXPECT_EQ(WarningList[0].text,
              "Data at [200000]-[200007] not written: the bootloader writes only program memory, "
              "configuration and EEPROM");

    ParseCsvFile chip;
    scheduler.FirstDevice()->LoadChipData(&chip, "", kind.chip);
    EXPECT_EQ(chip.programSize, kind.flashSize);

    const auto [programStart, program] =
        ReadArea(scheduler, ReadAreaProgram, static_cast<int>(chip.programStart),
                 static_cast<int>(chip.programSize));
    EXPECT_EQ(programStart, 0x800);
    for (std::size_t i = 0; i < program.size(); ++i) {
        const auto address = static_cast<std::uint32_t>(programStart) + i;
        const std::uint8_t expected = address < kind.flashSize ? Bytes(loaded.image, address, 1)[0] : 0;
        ASSERT_EQ(program[i], expected) << std::hex << "at 0x" << address;
    }

    const auto [eepromStart, eeprom] = ReadArea(scheduler, ReadAreaEeprom,
                                                static_cast<int>(chip.eepromStart), chip.eepromSize);
    EXPECT_EQ(eeprom, Bytes(loaded.image, 0xF00000, 256));

    const auto [configStart, config] =
        ReadArea(scheduler, ReadAreaConfig, static_cast<int>(chip.configStart), chip.configSize);
    EXPECT_EQ(config, Bytes(loaded.image, 0x300000, 14));

    // Erase, then check the chip is blank from 0x800.
    scheduler.EraseDevice(0, 256, &host);
    const auto [blankStart, blank] = ReadArea(scheduler, ReadAreaProgram, 0,
                                              static_cast<int>(kind.flashSize) - 0x800);
    EXPECT_TRUE(std::all_of(blank.begin(), blank.end(), [](auto b) { return b == 0xFF; }));
    EXPECT_EQ(Board().Chip().Eeprom().Bytes(), Bytes(loaded.image, 0xF00000, 256));  // kept
}

INSTANTIATE_TEST_SUITE_P(AllKinds, PicBoardEndToEndTest,
                         ::testing::Values(PicKind{"pc", 1, "18F4455", 0x6000},
                                           PicKind{"volc", 2, "18F4455", 0x6000},
                                           PicKind{"hlpic", 3, "18F2550", 0x8000},
                                           PicKind{"tiko28", 4, "18F2455", 0x6000},
                                           PicKind{"tiko40", 5, "18F4455", 0x6000}));

TEST_F(PicBoardEndToEndTest, CorruptReadBackDuringAWriteFailsWith20)
{
    Simulate("tiko40,fault=corrupt@970", {});
    TestImage image;
    image.Put(0x800, Pattern(256, 3));
    USBScheduler scheduler;
    // Messages 1-2 are the version check of the enumeration, 3-962 the erase; 970 is the
    // read-back reply of the second row.
    ExpectFailure(20, "USBPICDriver::WriteFLASH",
                  [&] { scheduler.WriteToDevice(&image.image, 256, &host); });
    EXPECT_EQ(LastFailureCode, 20);
}

}  // namespace
