#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "ImageTestSupport.h"
#include "USB/PicTestSupport.h"
#include "USB/USBScheduler.h"
#include "USB/framework/ReadArea.h"
#include "USB/framework/WarningList.h"
#include "scripts/ParseCsvFile.h"
#include "sim/boards/SimulatedProgrammerBoard.h"
#include "sim/chips/IcspChipModels.h"
#include "sim/chips/SimulatedPic16Chip.h"

namespace {

// The calling window, answering the chip prompts with `answer`.
class PromptHost : public RecordingHost {
public:
    MessageBoxResult ShowMessageBox(const std::string& text, MessageBoxButtons buttons,
                                    MessageBoxIcon icon) override
    {
        RecordingHost::ShowMessageBox(text, buttons, icon);
        return answer;
    }
    MessageBoxResult answer = MessageBoxResult::Ok;
};

struct Case {
    const char* board;
    int kind;
    const char* chip;
};

std::ostream& operator<<(std::ostream& out, const Case& c)
{
    return out << c.board << "_" << c.chip;
}

// A program as a compiler leaves it: code, a table further up, configuration and EEPROM data,
// for the chip's family (14-bit words are two bytes, the high one holding 6 bits).
void ProgramFor(const ParseCsvFile& chip, TestImage& source)
{
    const bool pic18 = chip.chipName.starts_with("18F");
    auto words = [pic18](std::vector<std::uint8_t> bytes) {
        for (std::size_t i = 1; i < bytes.size() && !pic18; i += 2) {
            bytes[i] &= 0x3F;
        }
        return bytes;
    };
    // A table further up, inside the smallest chips' 2 KiB too.
    const std::uint32_t table = std::min<std::uint32_t>(0x0C00, chip.programSize - 0x100);
    source.Put(0x0000, words(Pattern(700, 0x21))).Put(table, words(Pattern(96, 0x77)));
    if (pic18) {
        source.Put(0xF00000, Pattern(40, 0x90))
            .Put(0x300000, {0x24, 0x0E, 0x3F, 0x1E, 0x00, 0x81, 0x81, 0x00, 0x0F, 0xC0, 0x0F,
                            0xE0, 0x0F, 0x40});
    } else {
        std::vector<std::uint8_t> eeprom;
        for (const std::uint8_t byte : Pattern(40, 0x90)) {
            eeprom.insert(eeprom.end(), {byte, 0});
        }
        source.Put(chip.eepromStart, eeprom).Put(chip.configStart, {0x72, 0x3F});
    }
}

// Image bytes as a chip reads them back: a 14-bit chip has 6 bits in the high byte of a
// program word (blank: 0x3FFF) and none in that of an EEPROM word.
std::vector<std::uint8_t> AsRead(std::vector<std::uint8_t> bytes, std::uint8_t highByteMask)
{
    for (std::size_t i = 1; i < bytes.size(); i += 2) {
        bytes[i] &= highByteMask;
    }
    return bytes;
}

class ProgrammerBoardEndToEndTest : public PicBoardFixture,
                                    public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override
    {
        host.table = "8bConfigData.csv";
        WarningList.clear();
    }
    SimulatedProgrammerBoard& Programmer()
    {
        return dynamic_cast<SimulatedProgrammerBoard&>(*bus_->Boards().front());
    }
    // Reads one area as the main window does.
    std::vector<std::uint8_t> ReadArea(USBScheduler& scheduler, int area, int start, int length)
    {
        scheduler.FirstDevice()->AdjustReadArea(area, &start, &length);
        std::vector<std::uint8_t> buffer(static_cast<std::size_t>(length), 0xFF);
        scheduler.ReturnProgFromDevice(buffer.data(), length, start, &host, area);
        return buffer;
    }
    // The image written to the file and loaded back, as the window would.
    void Load(const ParseCsvFile& chip)
    {
        const std::string file = dir.File("program.hex");
        TestImage source;
        ProgramFor(chip, source);
        source.image.Save(file);
        loaded.image.requestedBlockSize = 256;
        loaded.image.Load(file);
    }
    std::vector<std::string> Errors() { return TraceRefusals(ReadWireTrace(dir.File("wire.jsonl"))); }
    // The target chip's memory of that name.
    SimulatedMemory& Memory(const std::string& name)
    {
        for (SimulatedMemory* memory : Programmer().Memories()) {
            if (memory->Name() == name) {
                return *memory;
            }
        }
        throw std::runtime_error("no memory " + name);
    }

    PromptHost host;
    TestImage loaded;
};

TEST_P(ProgrammerBoardEndToEndTest, HexFileIsWrittenWithTheDeliveredScriptsAndReadBackEqual)
{
    const Case& c = GetParam();
    Simulate(std::string(c.board) + ",chip=" + c.chip, {true, "", dir.File("wire.jsonl")});
    host.chip = c.chip;
    ParseCsvFile chip;
    chip.LookupChip(host.table, c.chip, "", 0, 1);
    Load(chip);
    const bool pic18 = chip.chipName.starts_with("18F");

    USBScheduler scheduler;
    scheduler.WriteToDevice(&loaded.image, 256, &host);
    ASSERT_EQ(scheduler.DeviceCount(), 1);
    EXPECT_EQ(scheduler.CurrentDevice().kind, c.kind);
    EXPECT_EQ(host.Count("box "), 0);
    EXPECT_TRUE(WarningList.empty()) << WarningList.front().text;
    EXPECT_EQ(Errors(), std::vector<std::string>{});

    const auto program = ReadArea(scheduler, ReadAreaProgram, 0, static_cast<int>(chip.programSize));
    ASSERT_EQ(program.size(), chip.programSize);
    EXPECT_EQ(program, AsRead(Bytes(loaded.image, 0, chip.programSize), pic18 ? 0xFF : 0x3F));

    const auto eeprom = ReadArea(scheduler, ReadAreaEeprom, static_cast<int>(chip.eepromStart),
                                 chip.eepromSize);
    ASSERT_GE(eeprom.size(), std::size_t{chip.eepromSize});
    EXPECT_EQ(std::vector<std::uint8_t>(eeprom.begin(), eeprom.begin() + chip.eepromSize),
              AsRead(Bytes(loaded.image, chip.eepromStart, chip.eepromSize), pic18 ? 0xFF : 0));

    const auto config = ReadArea(scheduler, ReadAreaConfig, static_cast<int>(chip.configStart),
                                 chip.configSize);
    const std::size_t configBytes = pic18 ? 14 : 2u * chip.configSize;
    ASSERT_GE(config.size(), configBytes);
    EXPECT_EQ(std::vector<std::uint8_t>(config.begin(), config.begin() + configBytes),
              Bytes(loaded.image, chip.configStart, configBytes));

    // --verify reads program memory back: a changed bit fails with its address, but not one
    // that the high byte of a 14-bit word does not keep.
    USBDevice& board = *scheduler.FirstDevice();
    EXPECT_EQ(VerifyDetail(board, loaded.image, host), "");
    auto& flash = Memory("flash").Bytes();
    flash[0xC21] ^= 0x40;
    EXPECT_EQ(VerifyDetail(board, loaded.image, host).starts_with("verify: 0xC21 reads "), pic18);
    flash[0xC21] ^= 0x40;
    flash[0x2B4] ^= 0x01;
    EXPECT_TRUE(VerifyDetail(board, loaded.image, host).starts_with("verify: 0x2B4 reads "));
    EXPECT_EQ(Errors(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(EveryKind, ProgrammerBoardEndToEndTest,
                         ::testing::Values(Case{"kx210", 9, "18F4550"}, Case{"kx210", 9, "16F877A"},
                                           Case{"kx210v9", 10, "18F2550"},
                                           Case{"kx210v9", 10, "16F628A"},
                                           Case{"tb5201", 18, "18F4550"},
                                           Case{"tb5201", 18, "16F877A"},
                                           Case{"tb5205", 19, "18F2550"},
                                           Case{"tb5205", 19, "16F628A"}));

// Every chip of the table, also a code-protected one, is erased and written with its own
// scripts: no refusal, and program memory, configuration and EEPROM hold the image.
TEST_F(ProgrammerBoardEndToEndTest, EveryChipOfTheTableIsWrittenWithItsScripts)
{
    std::vector<std::string> names;
    ParseCsvFile().ListColumn(host.table, names, 1);
    ASSERT_EQ(names.size(), 39u);
    for (const std::string& name : names) {
        Simulate("kx210,protect=" + std::string(name == "16F877A" || name == "16F628A" ||
                                                        name == "18F4620"
                                                    ? "1"
                                                    : "0") +
                     ",chip=" + name,
                 {true, "", dir.File("wire.jsonl")});
        host.chip = name;
        ParseCsvFile chip;
        chip.LookupChip(host.table, name, "", 0, 1);
        TestImage image;
        ProgramFor(chip, image);
        USBScheduler scheduler;
        scheduler.WriteToDevice(&image.image, 256, &host);
        EXPECT_EQ(Errors(), std::vector<std::string>{}) << name;
        EXPECT_TRUE(WarningList.empty()) << name << ": " << WarningList.front().text;
        std::vector<std::uint8_t> flash, eeprom, config;
        for (SimulatedMemory* memory : Programmer().Memories()) {
            if (memory->Name() == "flash") {
                flash = memory->Bytes();
            } else if (memory->Name() == "eeprom") {
                eeprom = memory->Bytes();
            } else if (memory->Name() == "config") {
                config = memory->Bytes();
            }
        }
        const bool pic18 = name.starts_with("18F");
        const std::size_t written = std::min<std::size_t>(flash.size(), 0xC60);
        EXPECT_EQ(std::vector<std::uint8_t>(flash.begin(), flash.begin() + written),
                  AsRead(Bytes(image.image, 0, written), pic18 ? 0xFF : 0x3F))
            << name;
        const auto eepromImage = Bytes(image.image, chip.eepromStart, pic18 ? 40 : 80);
        for (std::size_t i = 0; i < 40; ++i) {
            ASSERT_EQ(eeprom[i], eepromImage[pic18 ? i : 2 * i]) << name << " EEPROM " << i;
        }
        if (!pic18) {
            // Configuration memory from word 0: the first configuration word is word 7.
            EXPECT_EQ(config[14], 0x72) << name;
            EXPECT_EQ(config[15], 0x3F) << name;
        } else {
            // CONFIG1H as written, in the bits the chip implements (the 18F252 lacks bit 3).
            EXPECT_EQ(config[1], 0x0E & IcspChipModels::FindPic18(name)->configBits[1]) << name;
            EXPECT_EQ(config[13], 0x40) << name;
        }
        WarningList.clear();
    }
}

// A PIC16 program as gpasm assembles it: __IDLOCS puts the four ID words at image
// 0x4000-0x4007, in the block of the configuration word at 0x400E. They reach the chip's ID
// locations with the configuration, and nothing is left out.
TEST_F(ProgrammerBoardEndToEndTest, GpasmIdLocationsAreWrittenWithTheConfiguration)
{
    if (std::system("command -v gpasm >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "gpasm (Debian package gputils) is not installed";
    }
    const struct {
        const char* board;
        const char* chip;
        const char* header;
        const char* oscillator;
        std::uint16_t config;  // the configuration word gpasm makes of the __config line
    } cases[] = {
        {"kx210", "16F877A", "p16f877a", "_HS_OSC", 0x3F7A},
        {"tb5201", "16F628A", "p16f628a", "_INTOSC_OSC_NOCLKOUT", 0x3F78},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chip);
        const std::string source = dir.File(std::string(c.header) + ".asm");
        const std::string hex = dir.File(std::string(c.header) + ".hex");
        std::ofstream(source) << "        list    p=" << c.header + 1 << "\n"
                              << "        include \"" << c.header << ".inc\"\n"
                              << "        errorlevel -302\n"
                              << "        __config _CP_OFF & _WDT_OFF & _LVP_OFF & " << c.oscillator
                              << "\n"
                              << "        __idlocs 0x1234\n"
                              << "        org     0\n"
                              << "        goto    main\n"
                              << "main:   bsf     STATUS, RP0\n"
                              << "        clrf    TRISB\n"
                              << "        bcf     STATUS, RP0\n"
                              << "loop:   incf    PORTB, F\n"
                              << "        goto    loop\n"
                              << "        end\n";
        ASSERT_EQ(std::system(("gpasm -o " + hex + " " + source + " >/dev/null").c_str()), 0);

        Simulate(std::string(c.board) + ",chip=" + c.chip, {true, "", dir.File("wire.jsonl")});
        host.chip = c.chip;
        TestImage program;
        program.image.requestedBlockSize = 256;
        program.image.Load(hex);
        WarningList.clear();
        USBScheduler scheduler;
        scheduler.WriteToDevice(&program.image, 256, &host);
        EXPECT_TRUE(WarningList.empty()) << WarningList.front().text;
        const auto& chip = dynamic_cast<SimulatedPic16Chip&>(*Programmer().Chip());
        for (int id = 0; id < 4; ++id) {
            EXPECT_EQ(chip.ConfigWord(id), id + 1) << "ID word " << id;  // 0x1234 a nibble each
        }
        EXPECT_EQ(chip.ConfigWord(SimulatedPic16Chip::kConfigWordOffset), c.config);
        EXPECT_EQ(chip.FlashWord(0), 0x2801);  // goto main
        EXPECT_EQ(Errors(), std::vector<std::string>{});
    }
}

// Configuration bits a PIC18 does not implement read 0, whatever is written: 0x300004 and
// 0x300007 have none, CONFIG5L-7H only their protection bits.
TEST_F(ProgrammerBoardEndToEndTest, Pic18ConfigurationKeepsOnlyTheBitsTheChipImplements)
{
    const std::vector<std::uint8_t> implemented = {0x3F, 0xCF, 0x3F, 0x1F, 0x00, 0x87, 0xE5,
                                                   0x00, 0x0F, 0xC0, 0x0F, 0xE0, 0x0F, 0x40};
    const std::vector<std::uint8_t> allOnes(14, 0xFF);
    Simulate("kx210,chip=18F4550", {true, "", dir.File("wire.jsonl")});
    host.chip = "18F4550";
    TestImage program;
    program.Put(0, Pattern(64, 3)).Put(0x300000, allOnes);
    USBScheduler scheduler;
    scheduler.WriteToDevice(&program.image, 256, &host);
    EXPECT_EQ(Memory("config").Bytes(), implemented);
    EXPECT_EQ(ReadArea(scheduler, ReadAreaConfig, 0x300000, 7), implemented);
    EXPECT_EQ(Errors(), std::vector<std::string>{});

}

// A chip in the socket that is not the selected one: the user picks which to use, or cancels
// before anything is written.
TEST_F(ProgrammerBoardEndToEndTest, ADifferentChipInTheSocketTriggersThePrompt)
{
    const std::string prompt =
        "box The chip detected does not match the device specified. Use detected chip?\r\n"
        "   Select 'Yes' to use device on the board: 16F628A\r\n"
        "   Select 'No' to use device specified: 16F877A\r\n";
    ParseCsvFile selected;
    selected.LookupChip(host.table, "16F877A", "", 0, 1);
    Load(selected);
    for (const MessageBoxResult answer : {MessageBoxResult::Cancel, MessageBoxResult::Yes}) {
        Simulate("kx210,chip=16F628A", {true, "", dir.File("wire.jsonl")});
        host.chip = "16F877A";
        host.answer = answer;
        host.events.clear();
        USBScheduler scheduler;
        auto& chip = dynamic_cast<SimulatedPic16Chip&>(*Programmer().Chip());
        if (answer == MessageBoxResult::Cancel) {
            ExpectFailure(52, "", [&] { scheduler.WriteToDevice(&loaded.image, 256, &host); });
            EXPECT_EQ(chip.FlashWord(0), 0x3FFF);
        } else {
            scheduler.WriteToDevice(&loaded.image, 256, &host);
            EXPECT_EQ(host.chip, "16F628A");
            const auto expected = Bytes(loaded.image, 0, 2);
            EXPECT_EQ(chip.FlashWord(0), expected[0] | expected[1] << 8);
            EXPECT_EQ(chip.EepromByte(1), Bytes(loaded.image, selected.eepromStart + 2, 1)[0]);
        }
        EXPECT_EQ(host.Count(prompt), 1) << static_cast<int>(answer);
        EXPECT_EQ(Errors(), std::vector<std::string>{});
    }
}

}  // namespace
