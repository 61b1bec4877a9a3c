/*
 * Writes dsPIC programs through USBScheduler to simulated boards and reads them back with
 * ReadArea, area by area. The first test runs for six board kinds and starts from a saved and
 * reloaded HEX file; the second covers a dsPIC30F with EEPROM. Attach() has to come before the
 * scheduler's write, and the read-backs use the device the scheduler found. The simulated flash is
 * also changed directly, to see which differences a verify reports.
 */
#include <gtest/gtest.h>

#include "ImageTestSupport.h"
#include "USB/DspicBoardFixture.h"
#include "USB/framework/ReadArea.h"

namespace {

struct DspicKind {
    const char* board;
    int kind;
};

// Lets gtest print the board's name for a parameter instead of the raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const DspicKind& kind)
{
    return out << kind.board;
}

// An image address. Each register takes a slot of four bytes, so the ten registers of the first
// test cover 0x1F00000 to 0x1F00027.
constexpr std::uint32_t kConfigStart = 0x1F00000;

class DspicBoardEndToEndTest : public DspicBoardFixture,
                               public ::testing::WithParamInterface<DspicKind> {};

// A dsPIC33 program written from a HEX file through the scheduler and read back the way the
// main window reads a chip.
TEST_P(DspicBoardEndToEndTest, HexFileIsWrittenAndReadBackEqual)
{
    const DspicKind& kind = GetParam();
    Attach(kind.board);
    // Kind 6 is the only one here that writes all ten configuration slots and loads its file with
    // 256-byte blocks.
    const bool kx330Form = kind.kind != 6;
    const std::vector<std::uint8_t> registers = {0x07, 0x4F, 0xCF, 0x83, 0xE7, 0x7F, 0x77,
                                                 0xC3, 0xFF, 0xDF};
    TestImage source;
    source.Put(0x0000, Instructions(0x200, 0x11))
        .Put(0x1000, Instructions(0x90, 0x52))
        .Put(0x7E00, Instructions(0x40, 0x93))
        .Put(kConfigStart, ConfigSlots(registers));
    const std::string file = dir.File("program.hex");
    source.image.Save(file);
    // A second image, filled from the file alone, so that the HEX format is part of the round
    // trip.
    TestImage loaded;
    loaded.image.requestedBlockSize = kx330Form ? 512 : 256;
    loaded.image.Load(file);

    USBScheduler scheduler;
    host.commandLine.writeConfig = true;
    EXPECT_EQ(scheduler.WriteToDevice(&loaded.image, 256, &host), 1);
    ASSERT_EQ(scheduler.DeviceCount(), 1);
    EXPECT_EQ(scheduler.CurrentDevice().kind, kind.kind);
    EXPECT_TRUE(WarningList.empty()) << WarningList.front().text;
    EXPECT_TRUE(Board().Refusals().empty()) << Board().Refusals().front();

    // The count is in instructions of four bytes: 0x2000 of them give the 0x8000 bytes indexed
    // below.
    const auto program = ReadArea(scheduler, ReadAreaProgram, 0, 0x8000 / 4);
    for (const std::uint32_t at : {0x0000u, 0x1000u, 0x7E00u}) {
        const auto expected = Bytes(source.image, at, 0x40);
        EXPECT_EQ(std::vector<std::uint8_t>(program.begin() + at, program.begin() + at + 0x40),
                  expected)
            << std::hex << at;
    }
    EXPECT_EQ(program[0x800], 0xFF) << "erased memory between the blocks";
    const auto config =
        ReadArea(scheduler, ReadAreaConfig, static_cast<int>(kConfigStart), 10);
    const auto expectedConfig = ConfigSlots(registers);
    // The KX330 form carries the registers from the third one up and leaves the first two slots.
    const std::size_t first = kx330Form ? 8 : 0;
    EXPECT_EQ(std::vector<std::uint8_t>(config.begin() + first, config.end()),
              std::vector<std::uint8_t>(expectedConfig.begin() + first, expectedConfig.end()));
    // Two slots of four bytes make the eight bytes that must still read as erased.
    if (kx330Form) {
        EXPECT_EQ(std::vector<std::uint8_t>(config.begin(), config.begin() + 8),
                  std::vector<std::uint8_t>(8, 0xFF));
    }

    // --verify reads the program memory back; a fourth slot byte counts only on the boards that
    // write it, any other changed byte fails with its address.
    USBDevice& board = *scheduler.FirstDevice();
    EXPECT_EQ(VerifyDetail(board, loaded.image, host), "");
    auto& flash = Board().Chip().Flash().Bytes();
    // 0x1007 is the fourth byte of its slot (0x1007 % 4 is 3). Kinds 21 and 23 compare it and
    // report 0x10 against 0x0; the other kinds ignore it, so their verify still returns an empty
    // text.
    flash[0x1007] ^= 0x10;
    EXPECT_EQ(VerifyDetail(board, loaded.image, host),
              kind.kind == 21 || kind.kind == 23 ? "verify: 0x1007 reads 0x10, written 0x0" : "");
    // The same XOR restores the byte. Without this, kinds 21 and 23 would report 0x1007 again and
    // never get to the next change.
    flash[0x1007] ^= 0x10;
    // 0x7E3D is the second byte of its slot and part of the instruction, so every kind has to
    // report it.
    flash[0x7E3D] ^= 0x01;
    EXPECT_TRUE(VerifyDetail(board, loaded.image, host).starts_with("verify: 0x7E3D reads "));
    EXPECT_TRUE(Board().Refusals().empty()) << Board().Refusals().front();
}

INSTANTIATE_TEST_SUITE_P(Kinds, DspicBoardEndToEndTest,
                         ::testing::Values(DspicKind{"dspic", 6}, DspicKind{"kx330", 16},
                                           DspicKind{"tb5203", 20}, DspicKind{"tb5206", 21},
                                           DspicKind{"tb5202", 22}, DspicKind{"tb5204", 23}));

// The dsPIC30F on the DSPIC board: 32-instruction rows collected from four packets, EEPROM
// written last block first and 16-bit configuration registers.
TEST_F(DspicBoardFixture, Dspic30WithEepromIsWrittenAndReadBackInEveryArea)
{
    Attach("dspic,chip=30F4011", "30F4011");
    std::vector<std::uint8_t> eeprom;
    // The low byte repeats after 256 words, and the high byte tells the two halves apart: words 0
    // and 256 both start with 0x00 but continue with 0x00 and 0x80. A word stored in the wrong
    // half is noticed that way.
    for (int word = 0; word < 0x200; ++word) {
        eeprom.insert(eeprom.end(), {static_cast<std::uint8_t>(word * 3),
                                     static_cast<std::uint8_t>(word >> 1), 0, 0});
    }
    std::vector<std::uint8_t> config;
    // Registers are stored low byte first and padded to a slot: 0xC703 becomes 03 C7 00 00.
    for (const std::uint16_t word : {0xC703, 0x873F, 0x810F, 0x3F, 0xFFFF, 0xFFFF, 0xC003}) {
        config.insert(config.end(), {static_cast<std::uint8_t>(word),
                                     static_cast<std::uint8_t>(word >> 8), 0, 0});
    }
    TestImage loaded;
    loaded.Put(0x0000, Instructions(0x300, 0x21)).Put(0x7E00, Instructions(0x100, 0x44));
    loaded.Put(0xFFF800, eeprom).Put(kConfigStart, config);

    USBScheduler scheduler;
    host.commandLine.writeConfig = true;
    EXPECT_EQ(scheduler.WriteToDevice(&loaded.image, 256, &host), 1);
    EXPECT_TRUE(WarningList.empty()) << WarningList.front().text;
    EXPECT_TRUE(Board().Refusals().empty()) << Board().Refusals().front();

    const auto program = ReadArea(scheduler, ReadAreaProgram, 0, 0x4000);
    EXPECT_EQ(std::vector<std::uint8_t>(program.begin(), program.begin() + 0x300),
              Bytes(loaded.image, 0, 0x300));
    EXPECT_EQ(std::vector<std::uint8_t>(program.begin() + 0x7E00, program.begin() + 0x7F00),
              Bytes(loaded.image, 0x7E00, 0x100));
    EXPECT_EQ(ReadArea(scheduler, ReadAreaEeprom, 0xFFF800, 0x200), eeprom);
    EXPECT_EQ(ReadArea(scheduler, ReadAreaConfig, static_cast<int>(kConfigStart), 7), config);
    // The EEPROM blocks go last first.
    const auto writes = SentWith(0x05);
    // The EEPROM takes 0x200 slots of four bytes, 2048 image bytes, so each of the 32 packets
    // covers 64 of them.
    ASSERT_EQ(writes.size(), 32u);
    // Characters 2 to 7 hold the packet's address, which is half the image address. The last
    // 256-byte block starts at 0xFFFF00 and so at 0x7FFF80. Within a block the packets go upwards,
    // which is why the final one has 0x7FFC60 and not 0x7FFC00.
    EXPECT_EQ(writes.front().substr(2, 6), "7fff80");
    EXPECT_EQ(writes.back().substr(2, 6), "7ffc60");
}

}  // namespace
