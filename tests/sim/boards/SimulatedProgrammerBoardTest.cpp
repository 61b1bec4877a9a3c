#include <gtest/gtest.h>

#include <stdexcept>

#include "TestFiles.h"
#include "scripts/DeliveredScripts.h"
#include "scripts/ParseCsvFile.h"
#include "scripts/ProfileStringReader.h"
#include "sim/ProgrammerWire.h"
#include "sim/SimBusFixture.h"
#include "sim/WireTraceReader.h"
#include "sim/boards/SimulatedProgrammerBoard.h"
#include "sim/chips/IcspChipModels.h"
#include "sim/chips/SimulatedPic16Chip.h"
#include "sim/chips/SimulatedPic18IcspChip.h"

namespace {

using ProgrammerBoard::kFamily14Bit;
using ProgrammerBoard::kFamilyPic18;
const std::vector<std::uint8_t> kType2Entry(ProgrammerBoard::kEntrySchemeType2.begin(),
                                            ProgrammerBoard::kEntrySchemeType2.end());

class SimulatedProgrammerBoardTest : public SimBusFixture {
protected:
    SimulatedProgrammerBoard& Board(std::size_t i = 0)
    {
        return dynamic_cast<SimulatedProgrammerBoard&>(*bus_->Boards()[i]);
    }
    ProgrammerWire Wire(std::size_t i = 0)
    {
        const SimulatedBoard& board = *bus_->Boards()[i];
        return ProgrammerWire(*bus_, board, board.Class() != InterfaceClass::MchpPipe);
    }
    void Wait(int ms) { bus_->Clock().SleepMs(ms); }
};

TEST_F(SimulatedProgrammerBoardTest, EachKindHasItsInterfaceAndRefusesBadKeys)
{
    Simulate("kx210;kx210v9;tb5201;tb5205");
    const struct {
        InterfaceClass cls;
        const char* productId;
        std::uint8_t in;
    } expected[] = {
        {InterfaceClass::MchpPipe, "PID_0020", 0x81},
        {InterfaceClass::WinUsbKX210v9, "PID_0021", 0x82},
        {InterfaceClass::WinUsbTB5201, "PID_0023", 0x82},
        {InterfaceClass::WinUsbTB5205, "PID_0027", 0x82},
    };
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(Board(i).Class(), expected[i].cls);
        EXPECT_NE(Board(i).Describe().hardwareId.find(expected[i].productId), std::string::npos);
        EXPECT_EQ(Board(i).InEndpoint(), expected[i].in);
        EXPECT_EQ(bus_->EnumerateInterfaces(expected[i].cls).size(), 1u);
        EXPECT_EQ(Board(i).Chip()->Name(), "18F4550");
    }
    for (const char* boards : {"kx210,chip=33EP256MU806", "kx210,chip=16F999", "kx210,protect=2",
                               "tb5201,supply=high", "tb5201,supply=-1", "kx210,rev=1"}) {
        EXPECT_THROW(SimulatedBoardRegistry::BuildBus(boards, {}), std::invalid_argument) << boards;
    }
    Simulate("kx210,chip=NONE");
    EXPECT_EQ(Board().Chip(), nullptr);
}

TEST_F(SimulatedProgrammerBoardTest, VersionSupplyReadingAndBoardConfiguration)
{
    Simulate("kx210;kx210,supply=8.8;tb5201;tb5205,supply=0;kx210v9");
    const struct {
        std::uint8_t reading, typeFlag, scaleCode, kind;
    } expected[] = {{213, 1, 0, 9}, {150, 1, 0, 9}, {60, 0, 7, 18}, {0, 0, 7, 19}, {213, 1, 0, 10}};
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        auto wire = Wire(i);
        EXPECT_EQ(wire.Exchange({0x00}, 5), (std::vector<std::uint8_t>{0, 2, 4, 0, expected[i].kind}));
        EXPECT_EQ(wire.Exchange({0x18}, 4),
                  (std::vector<std::uint8_t>{0x18, 0, expected[i].reading, 0}));
        EXPECT_EQ(wire.Exchange({0x19}, 5), (std::vector<std::uint8_t>{0x19, 0, expected[i].typeFlag,
                                                                       expected[i].scaleCode, 0}));
        EXPECT_TRUE(Board(i).Refusals().empty());
    }
}

TEST_F(SimulatedProgrammerBoardTest, DeviceIdsAreWhereEachFamilyKeepsThem)
{
    const struct {
        const char* chip;
        std::uint16_t word2006;  // 14-bit read at configuration word 6
        std::uint8_t devid1, devid2;
    } cases[] = {
        {"16F877A", 0x0E21, 0, 0},
        {"16F1827", 0x27A1, 0, 0},
        {"18F4550", 0x3FFF, 0x01, 0x12},
        {"18F25K22", 0x3FFF, 0x41, 0x55},
        {"none", 0x3FFF, 0xFF, 0xFF},
    };
    for (const auto& c : cases) {
        Simulate(std::string("kx210,chip=") + c.chip);
        auto wire = Wire();
        wire.Enter();
        wire.Transfer(1, 0x00, 0x3FFF);
        for (int i = 0; i < 6; ++i) {
            wire.Transfer(0, 0x06);
        }
        EXPECT_EQ(wire.Transfer(2, 0x04), c.word2006) << c.chip;
        if (c.word2006 == 0x3FFF) {
            wire.SetTablePointer(0x3FFFFE);
            EXPECT_EQ(wire.Transfer(4, 0x9), c.devid1) << c.chip;
            EXPECT_EQ(wire.Transfer(4, 0x9), c.devid2) << c.chip;
        }
        EXPECT_TRUE(Board().Refusals().empty()) << c.chip << ": " << Board().Refusals().front();
    }
    // The TB boards read the 14-bit id themselves.
    Simulate("tb5201,chip=16F628A;tb5205,chip=18F2550");
    for (std::size_t i = 0; i < 2; ++i) {
        auto wire = Wire(i);
        EXPECT_EQ(wire.Exchange({0x33}, 1), std::vector<std::uint8_t>{0x33});
        wire.Upload(4, kType2Entry);
        wire.Exchange({0x14}, 1);
        const auto reply = wire.Exchange({0x24, 0x06, 0x80}, 3);
        EXPECT_EQ(reply, (i == 0 ? std::vector<std::uint8_t>{0x24, 0x61, 0x10}
                                 : std::vector<std::uint8_t>{0x24, 0xFF, 0x3F}));
        EXPECT_EQ(wire.Exchange({0x25, 0x00}, 2), (std::vector<std::uint8_t>{0x25, 0}));
        EXPECT_TRUE(Board(i).Refusals().empty());
    }
}

// Program memory of every 14-bit chip, written in 32-byte blocks through the scheme its
// delivered script file names, reads back equal.
TEST_F(SimulatedProgrammerBoardTest, DeliveredSchemesProgramEvery14BitChip)
{
    DeliveredScripts scripts;
    ASSERT_NE(scripts.Root(), nullptr);
    for (const auto& model : IcspChipModels::Pic16Chips()) {
        const std::string schemeName = ProfileStringReader::Read(
            CORVANE_BINARY_DIR "/ppp_chip_script.cfg", model.name, "prog", 30);
        Simulate(std::string("kx210,chip=") + model.name);
        auto wire = Wire();
        wire.Enter();
        wire.Upload(1, scripts.SchemeBytes(schemeName));
        std::vector<std::uint8_t> image;
        for (int block = 0; block < 4; ++block) {
            std::vector<std::uint8_t> packet = {0x02, 0x20, 0, 0, 0};
            for (int i = 0; i < 16; ++i) {
                const int word = (block * 16 + i) * 0x0123 & 0x3FFF;
                packet.push_back(static_cast<std::uint8_t>(word));
                packet.push_back(static_cast<std::uint8_t>(word >> 8));
            }
            image.insert(image.end(), packet.begin() + 5, packet.end());
            EXPECT_EQ(wire.Exchange(packet, 37).size(), 37u) << model.name;
        }
        EXPECT_EQ(wire.Exchange({0x15}, 1).size(), 1u);
        wire.Enter();
        std::vector<std::uint8_t> read;
        for (int block = 0; block < 4; ++block) {
            const auto bytes = wire.ReadBlock(0x01, kFamily14Bit);
            read.insert(read.end(), bytes.begin(), bytes.end());
        }
        EXPECT_EQ(read, image) << model.name;
        const auto& refusals = Board().Refusals();
        EXPECT_TRUE(refusals.empty()) << model.name << ": " << refusals.front();
    }
}

TEST_F(SimulatedProgrammerBoardTest, Pic16EepromAndConfigurationByTransfers)
{
    Simulate("kx210,chip=16F628A");
    auto wire = Wire();
    wire.Enter();
    wire.Transfer(0, 0x06);
    wire.Transfer(1, 0x03, 0x5A);  // EEPROM byte 1
    wire.Transfer(0, 0x08);
    wire.Transfer(0, 0x06);  // before the 4 ms of programming are over
    Wait(5);
    wire.Transfer(1, 0x00, 0x3FFF);  // configuration memory
    for (int i = 0; i < 7; ++i) {
        wire.Transfer(0, 0x06);
    }
    wire.Transfer(1, 0x02, 0x3F62);
    wire.Transfer(0, 0x08);
    Wait(5);
    EXPECT_EQ(wire.Transfer(2, 0x04), 0x3F62);
    wire.Enter();
    const auto eeprom = wire.ReadBlock(0x04, kFamily14Bit);
    EXPECT_EQ(eeprom[0], 0xFF);
    EXPECT_EQ(eeprom[1], 0x5A);
    const auto refusals = Board().TakeRefusals();
    ASSERT_EQ(refusals.size(), 1u);
    EXPECT_NE(refusals[0].find("before the chip finished programming"), std::string::npos);
}

TEST_F(SimulatedProgrammerBoardTest, Pic18BulkEraseTableWritesAndEeprom)
{
    Simulate("kx210v9,chip=18F4550");
    auto wire = Wire();
    wire.Exchange({0x33}, 1);
    wire.Enter();
    auto& chip = dynamic_cast<SimulatedPic18IcspChip&>(*Board().Chip());

    // Chip erase, with a command sent before P11 is over.
    wire.SetTablePointer(0x3C0005);
    wire.Transfer(3, 0xC, 0x3F3F);
    wire.SetTablePointer(0x3C0004);
    wire.Transfer(3, 0xC, 0x8F8F);
    wire.Core(0x0000);
    wire.Core(0x0000);
    Wait(10);

    // 32 bytes at 0x100 through the write buffer, then a pulse too short for another write.
    wire.Core(0x8EA6);
    wire.Core(0x9CA6);
    wire.Core(0x84A6);
    for (const std::uint32_t address : {0x100u, 0x200u}) {
        wire.SetTablePointer(address);
        for (int i = 0; i < 16; ++i) {
            wire.Transfer(3, i < 15 ? 0xD : 0xF, static_cast<std::uint16_t>(0x1100 * (i + 1)));
        }
        wire.Transfer(9, 29, address == 0x100 ? 0x010A : 0x0105);
    }
    wire.SetTablePointer(0x100);
    const auto block = wire.ReadBlock(0x01, kFamilyPic18);
    EXPECT_EQ(block[0], 0x00);
    EXPECT_EQ(block[1], 0x11);
    EXPECT_EQ(block[31], 0x10);  // 0x1100 * 16 keeps its low 16 bits
    EXPECT_EQ(chip.TableRead(0x200), 0xFF);

    // An EEPROM byte, read back through the board's EEPROM block read.
    wire.Core(0x9EA6);
    wire.Core(0x9CA6);
    wire.Core(0x0E05);
    wire.Core(0x6EA9);
    wire.Core(0x0EA5);
    wire.Core(0x6EA8);
    wire.Core(0x84A6);
    wire.Core(0x82A6);
    wire.Core(0x50A6);
    wire.Core(0x6EF5);
    EXPECT_EQ(wire.Transfer(4, 0x2) & 0x02, 0x02);  // WR still set
    Wait(5);
    wire.Transfer(9, 70);
    EXPECT_EQ(wire.ReadBlock(0x04, kFamilyPic18)[5], 0xA5);

    const auto refusals = Board().TakeRefusals();
    ASSERT_EQ(refusals.size(), 2u);
    EXPECT_NE(refusals[0].find("before the chip finished a bulk erase"), std::string::npos);
    EXPECT_NE(refusals[1].find("programming pulse of 500/1000 us"), std::string::npos);
}

// What real hardware would not accept is refused and recorded as an error line of the trace;
// the board ignores packets it refuses (no answer), the chip only ignores the command.
TEST_F(SimulatedProgrammerBoardTest, RefusalsBecomeErrorLinesOfTheTrace)
{
    const struct {
        const char* boards;
        std::function<std::vector<std::uint8_t>(ProgrammerWire&)> send;
        bool answered;
        const char* reason;
    } cases[] = {
        {"kx210,chip=16F628A", [](ProgrammerWire& w) { return w.Exchange({0x16, 8, 0, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 10); },
         true, "16F628A: transfer kind 0 command 0x06 outside programming mode"},
        {"tb5201,supply=6",
         [](ProgrammerWire& w) {
             w.Exchange({0x33}, 1);
             w.Upload(4, kType2Entry);
             return w.Exchange({0x14}, 1);
         },
         true, "18F4550: programming voltage 6.0 V outside 9.0 V to 13.5 V"},
        {"kx210,chip=16F877A,protect=1",
         [](ProgrammerWire& w) {
             w.Enter();
             w.Transfer(1, 0x02, 0x1234);
             w.Transfer(0, 0x08);
             return std::vector<std::uint8_t>{1};
         },
         true, "16F877A: write to code-protected program memory"},
        {"kx210,chip=18F2550",
         [](ProgrammerWire& w) {
             w.Enter();
             return w.Exchange({0x16, 8, 3, 0xF, 0, 0x34, 0x12, 0, 0, 0, 0, 0, 0}, 10);
         },
         true, "18F2550: table write at 0x000000 without EEPGD"},
        {"kx210v9", [](ProgrammerWire& w) { w.Exchange({0x33}, 1); return w.Exchange({0x16, 8, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 10); },
         false, "packet 0x16 has bytes after its end"},
        {"kx210", [](ProgrammerWire& w) { return w.Exchange({0x24, 0x06, 0x80}, 3); }, false,
         "unknown packet 0x24"},
        {"kx210", [](ProgrammerWire& w) { return w.Exchange({0x00, 0x00}, 5); }, false,
         "packet 0x00 of 2 bytes, it has 1"},
        {"kx210", [](ProgrammerWire& w) { return w.Exchange({0x10, 2, 4, 0, 0, 11, 0}, 1); }, false,
         "scheme byte 0x0B at 0 starts no operation"},
        {"kx210", [](ProgrammerWire& w) { return w.Exchange({0x16, 8, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 10); },
         false, "ICSP transfer kind 5 command 0x00: dsPIC transfers are not for this board"},
        {"kx210", [](ProgrammerWire& w) { return w.Exchange({0x02, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 37); },
         false, "block write without a scheme in slot 1"},
    };
    for (const auto& c : cases) {
        TempDir folder;
        const std::string trace = (folder.Path() / "trace.jsonl").string();
        Simulate(c.boards, {true, "", trace});
        auto wire = Wire();
        EXPECT_EQ(!c.send(wire).empty(), c.answered) << c.boards;
        const auto refusals = Board().TakeRefusals();
        ASSERT_FALSE(refusals.empty()) << c.boards;
        EXPECT_EQ(refusals.back(), std::string("ep01: ") + c.reason) << c.boards;
        const auto traced = TraceRefusals(ReadWireTrace(trace));
        ASSERT_FALSE(traced.empty()) << c.boards;
        EXPECT_EQ(traced.back(), Board().Name() + " ep01: " + c.reason) << c.boards;
    }
}

// The simulator's chips are the table's chips: same ids, same memory sizes.
TEST_F(SimulatedProgrammerBoardTest, ModelsMatchTheChipTable)
{
    const std::string table = CORVANE_BINARY_DIR "/8bConfigData.csv";
    std::vector<std::string> names;
    ParseCsvFile().ListColumn(table, names, 1);
    EXPECT_EQ(names.size(), IcspChipModels::Pic16Chips().size() + IcspChipModels::Pic18Chips().size());
    for (const std::string& name : names) {
        ParseCsvFile chip;
        chip.LookupChip(table, name, "", 0, 1);
        if (const auto* pic16 = IcspChipModels::FindPic16(name)) {
            EXPECT_EQ(chip.chipId, pic16->deviceId) << name;
            EXPECT_EQ(chip.programSize, pic16->flashWords * 2) << name;
            EXPECT_EQ(chip.eepromSize, pic16->eepromBytes * 2) << name;
            EXPECT_EQ(static_cast<int>(chip.configSize), pic16->configWords) << name;
            EXPECT_EQ(chip.configStart, (pic16->configBase + 7) * 2) << name;
        } else if (const auto* pic18 = IcspChipModels::FindPic18(name)) {
            EXPECT_EQ(chip.chipId, pic18->deviceId) << name;
            EXPECT_EQ(chip.programSize, pic18->flashBytes) << name;
            EXPECT_EQ(chip.eepromSize, pic18->eepromBytes) << name;
        } else {
            ADD_FAILURE() << name << " has no simulated chip";
        }
    }
}

}  // namespace
