/*
 * Builds simulated boards from a list string and checks the PIC18 chip behind each: its model,
 * device ID, memory sizes and contents, the options that are rejected, and saving to a folder.
 * Simulate installs the bus, Board picks a board from it by position, and the fixture's teardown
 * fails a test whose boards refused something.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "TestFiles.h"
#include "sim/SimBusFixture.h"
#include "sim/boards/SimulatedPicBoard.h"

namespace {

class SimulatedPicBoardTest : public SimBusFixture {
protected:
    SimulatedPicBoard& Board(std::size_t i = 0)
    {
        // Needs an earlier Simulate and looks at the latest bus, so fetch the board again after
        // another Simulate. A board of another type throws std::bad_cast.
        return dynamic_cast<SimulatedPicBoard&>(*bus_->Boards()[i]);
    }
};

TEST_F(SimulatedPicBoardTest, EachKindCarriesItsChip)
{
    Simulate("pc;volc;hlpic;tiko28;tiko40;tiko40,rev=0;tiko40,devid=0x1234");
    const struct {
        const char* chip;
        std::uint16_t deviceId;
        std::size_t flash;
    } expected[] = {
        {"18F4455", 0x1222, 0x6000}, {"18F4455", 0x1222, 0x6000}, {"18F2550", 0x1242, 0x8000},
        {"18F2455", 0x1262, 0x6000}, {"18F4455", 0x1222, 0x6000}, {"18F4455", 0x1220, 0x6000},
        {"18F4455", 0x1234, 0x6000},
    };
    // Rows match the boards by their position in the list.
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SimulatedPic18Chip& chip = Board(i).Chip();
        EXPECT_STREQ(chip.GetModel().name, expected[i].chip);
        EXPECT_EQ(chip.DeviceId(), expected[i].deviceId);
        // The ID is read low byte first: 0x1234 gives 0x34, then 0x12.
        EXPECT_EQ(chip.TableRead(0x3FFFFE), expected[i].deviceId & 0xFF);
        EXPECT_EQ(chip.TableRead(0x3FFFFF), expected[i].deviceId >> 8);
        EXPECT_EQ(chip.Flash().Bytes().size(), expected[i].flash);
        EXPECT_EQ(chip.Eeprom().Bytes().size(), 256u);
        EXPECT_EQ(chip.TableRead(0x300001), 0x05);  // a fresh chip's configuration
        EXPECT_EQ(chip.TableRead(0x30000E), 0x00);  // nothing there
        // The first address past the flash reads as zero.
        EXPECT_EQ(chip.TableRead(static_cast<std::uint32_t>(expected[i].flash)), 0x00);
    }
}

TEST_F(SimulatedPicBoardTest, BadKeysAreRefused)
{
    for (const char* boards : {"tiko40,protect=2", "tiko40,rev=32", "tiko40,devid=0x10000",
                               "tiko40,devid=-1", "tiko40,chip=18F4550"}) {
        EXPECT_THROW(SimulatedBoardRegistry::BuildBus(boards, {}), std::invalid_argument) << boards;
    }
}

TEST_F(SimulatedPicBoardTest, MemoriesAreKeptInTheStateFolder)
{
    TempDir state;
    {
        Simulate("tiko28", {true, state.Path().string(), ""});
        Board().Chip().ProgramFlash(0x900, std::vector<std::uint8_t>{0x12, 0x34});
        Board().Chip().WriteEeprom(7, 0x56);
        Board().Chip().WriteConfig(0x300002, std::vector<std::uint8_t>{0x78});
        // Saving has to come before the next Simulate, whose new board takes its memories from the
        // folder.
        bus_->SaveState();
    }
    Simulate("tiko28", {true, state.Path().string(), ""});
    EXPECT_EQ(Board().Chip().TableRead(0x900), 0x12);
    EXPECT_EQ(Board().Chip().TableRead(0x901), 0x34);
    EXPECT_EQ(Board().Chip().ReadEeprom(7), 0x56);
    EXPECT_EQ(Board().Chip().TableRead(0x300002), 0x78);
    EXPECT_EQ(state.Entries(), (std::vector<std::string>{"tiko28.config.bin", "tiko28.eeprom.bin",
                                                         "tiko28.flash.bin"}));
}

}  // namespace
