/*
 * Checks the delivered chip tables through ParseCsvFile, the reader the program itself uses. The
 * fixture points the global ProgramFolder at the build directory, so the tests can name a table by
 * its bare file name. The tests then cover the raw line format, the presence of the default chips,
 * the values of known chips, the lookup by chip identifier, and the limits that the 16-bit
 * parameters must keep.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "ProgramFolder.h"
#include "USB/framework/CorvaneException.h"
#include "scripts/ParseCsvFile.h"

namespace {

// The delivered tables sit beside the test program, as beside the real one.
class DeliveredChipTables : public ::testing::Test {
protected:
    // ProgramFolder is a global that other tests in the same program share, so its value is saved
    // here and put back in TearDown(). The folder ends in a slash because a file name is appended
    // to it.
    void SetUp() override
    {
        saved_ = ProgramFolder;
        ProgramFolder = CORVANE_BINARY_DIR "/";
    }
    void TearDown() override { ProgramFolder = saved_; }

private:
    std::string saved_;
};

const char* const kTables[] = {"8bConfigData.csv", "16bConfigData.csv", "CustomChipConfigData.csv"};

// Reads column 1, the chip names, in table order. A fresh parser is used for the call, so nothing
// is left over from an earlier lookup.
std::vector<std::string> ChipNames(const std::string& table)
{
    std::vector<std::string> names;
    ParseCsvFile().ListColumn(table, names, 1);
    return names;
}

// Looks a chip up by its name: the last argument 1 selects that, while 2 selects the identifier.
// No identifier and family 0 are passed since the name is enough. An unknown name throws, which
// ends the calling test with a failure.
ParseCsvFile Chip(const std::string& table, const std::string& name)
{
    ParseCsvFile chip;
    chip.LookupChip(table, name, "", 0, 1);
    return chip;
}

TEST_F(DeliveredChipTables, EveryLineHas78CommaTerminatedFieldsAndLoads)
{
    for (const std::string table : kTables) {
        // The lines are counted in the source directory but the names are read through
        // ProgramFolder, so the comparison of the two counts also notices a build copy with a
        // different number of lines.
        std::ifstream file(std::string(CORVANE_SOURCE_DIR) + "/data/" + table);
        ASSERT_TRUE(file) << table;
        std::string line;
        int lines = 0;
        while (std::getline(file, line)) {
            ++lines;
            // The last field ends in a comma too, so a line has as many commas as fields; with a
            // separator just between the fields it would be one less.
            EXPECT_EQ(std::count(line.begin(), line.end(), ','), ParseCsvFile::kColumnCount)
                << table << ": " << line;
            EXPECT_EQ(line.back(), ',') << table << ": " << line;
        }
        const std::vector<std::string> names = ChipNames(table);
        EXPECT_EQ(static_cast<int>(names.size()), lines) << table;
        for (const std::string& name : names) {
            ParseCsvFile chip;
            EXPECT_NO_THROW(chip.LookupChip(table, name, "", 0, 1)) << table << ": " << name;
            EXPECT_EQ(chip.chipName, name);
            EXPECT_NE(chip.chipId, 0) << name;
            // A mask of zero would leave no bits of an identifier to compare, so a line with it
            // could not tell its chip from others.
            EXPECT_NE(chip.chipIdMask, 0u) << name;
            EXPECT_NE(chip.programSize, 0u) << name;
            EXPECT_NE(chip.configSize, 0u) << name;
            // The chip's own identifier finds it (or a line of the same chip before it).
            const std::string found =
                ParseCsvFile().LookupChip(table, name, std::to_string(chip.chipId), 0, 2);
            EXPECT_EQ(found, name) << table;
        }
    }
}

TEST_F(DeliveredChipTables, DefaultChipsHaveLines)
{
    // A chip can be needed in more than one table, as 18F4455 is here, so the pairs name the table
    // as well. The board names of the 16-bit table are looked up like chip names.
    const std::vector<std::pair<std::string, std::string>> defaults = {
        {"8bConfigData.csv", "18F4455"},         {"8bConfigData.csv", "18F2550"},
        {"8bConfigData.csv", "18F2455"},         {"8bConfigData.csv", "18F24K50"},
        {"CustomChipConfigData.csv", "18F4455"}, {"CustomChipConfigData.csv", "18F2550"},
        {"CustomChipConfigData.csv", "18F2455"}, {"16bConfigData.csv", "33EP256MU806"},
        {"16bConfigData.csv", "TB5202"},         {"16bConfigData.csv", "TB5203"},
        {"16bConfigData.csv", "TB5204"},         {"16bConfigData.csv", "TB5206"},
        {"16bConfigData.csv", "TILECORE"},
    };
    for (const auto& [table, name] : defaults) {
        EXPECT_NO_THROW(Chip(table, name)) << table << ": " << name;
    }
}

TEST_F(DeliveredChipTables, KnownChipsMatchTheirDatasheets)
{
    // For the 16F chips the addresses are twice the word addresses of the datasheet: the
    // configuration word at 0x2007 is 0x400E here, and the EEPROM at 0x2100 is 0x4200. The 16-bit
    // chips double their addresses as well, so 0xF80000 becomes 0x1F00000, but their program size
    // counts instructions. `configSize` is a count of configuration items, not an address range.
    struct Expected {
        const char* table;
        const char* name;
        int32_t chipId;
        uint32_t mask, programSize, eepromSize, eepromStart;
        unsigned configSize;
        uint32_t configStart, extraAreaStart;
    };
    const Expected chips[] = {
        {"8bConfigData.csv", "18F4455", 0x1220, 0xFFE0, 0x6000, 0x100, 0xF00000, 7, 0x300000,
         0x200000},
        {"8bConfigData.csv", "18F2550", 0x1240, 0xFFE0, 0x8000, 0x100, 0xF00000, 7, 0x300000,
         0x200000},
        {"8bConfigData.csv", "18F24K50", 0x5C60, 0xFFE0, 0x4000, 0x100, 0xF00000, 7, 0x300000,
         0x200000},
        {"8bConfigData.csv", "18F2520", 0x1100, 0xFFF0, 0x8000, 0x100, 0xF00000, 7, 0x300000,
         0x200000},
        {"8bConfigData.csv", "18F46K22", 0x5400, 0xFFE0, 0x10000, 0x400, 0xF00000, 7, 0x300000,
         0x200000},
        {"8bConfigData.csv", "16F877A", 0x0E20, 0x3FF0, 0x4000, 0x200, 0x4200, 1, 0x400E, 0},
        {"8bConfigData.csv", "16F628A", 0x1060, 0x3FE0, 0x1000, 0x100, 0x4200, 1, 0x400E, 0},
        {"8bConfigData.csv", "16F88", 0x0760, 0x3FF0, 0x2000, 0x200, 0x4200, 2, 0x400E, 0},
        {"8bConfigData.csv", "16F1937", 0x2380, 0x3FE0, 0x4000, 0x200, 0x1E000, 2, 0x1000E, 0},
        {"CustomChipConfigData.csv", "18F2455", 0x1260, 0xFFE0, 0x6000, 0x100, 0xF00000, 7,
         0x300000, 0x200000},
        {"16bConfigData.csv", "33EP256MU806", 0x1861, 0xFFFF, 87552, 0, 0, 10, 0x1F00000, 0},
        {"16bConfigData.csv", "33FJ128GP802", 0x062D, 0xFFFF, 44032, 0, 0, 12, 0x1F00000, 0},
        {"16bConfigData.csv", "30F4011", 0x0101, 0xFFFF, 16384, 512, 0xFFF800, 7, 0x1F00000, 0},
        {"16bConfigData.csv", "TB5204", 0x1861, 0xFFFF, 87552, 0, 0, 10, 0x1F00000, 0},
    };
    for (const Expected& e : chips) {
        const ParseCsvFile chip = Chip(e.table, e.name);
        EXPECT_EQ(chip.chipId, e.chipId) << e.name;
        EXPECT_EQ(chip.chipIdMask, e.mask) << e.name;
        EXPECT_EQ(chip.programSize, e.programSize) << e.name;
        EXPECT_EQ(chip.eepromSize, e.eepromSize) << e.name;
        EXPECT_EQ(chip.eepromStart, e.eepromStart) << e.name;
        EXPECT_EQ(chip.configSize, e.configSize) << e.name;
        EXPECT_EQ(chip.configStart, e.configStart) << e.name;
        EXPECT_EQ(chip.extraAreaStart, e.extraAreaStart) << e.name;
        // Not a column of the expected values, since program memory starts at 0 for all chips
        // listed here.
        EXPECT_EQ(chip.programStart, 0u) << e.name;
    }
}

TEST_F(DeliveredChipTables, BoardIdentifiersNameTheirChips)
{
    // `preferred` is the chip name to favour when several lines match, or empty for none. An empty
    // `expected` means that the lookup must throw.
    struct Case {
        const char* table;
        int id;
        int family;
        const char* preferred;
        const char* expected;
    };
    // An identifier matches after masking, which drops the revision bits: 0x1263 with mask 0xFFE0
    // gives 0x1260, the 18F2455. The narrower mask 0xFFF0 keeps 0x1110 apart from the 0x1100 of
    // 18F2520. The family counts too: 0x0E23 is a 16F877A in family 16 and nothing in family 18.
    // Decimal 6241 is 0x1861, which several lines share.
    const Case cases[] = {
        {"8bConfigData.csv", 4640, 18, "", "18F4455"},  // PIC boards of kinds 1, 2, 5
        {"8bConfigData.csv", 4672, 18, "", "18F2550"},  // kind 3
        {"8bConfigData.csv", 4704, 18, "", "18F2455"},  // kind 4
        {"8bConfigData.csv", 0x5C60, 18, "", "18F24K50"},
        {"8bConfigData.csv", 0x1263, 18, "", "18F2455"},  // revision 3
        {"8bConfigData.csv", 0x1110, 18, "", ""},         // 18F2523: not 18F2520
        {"8bConfigData.csv", 0x0E23, 16, "", "16F877A"},
        {"8bConfigData.csv", 0x0E23, 18, "", ""},
        {"8bConfigData.csv", 0x27A5, 16, "", "16F1827"},
        {"16bConfigData.csv", 6241, 33, "", "33EP256MU806"},
        {"16bConfigData.csv", 6241, 33, "TB5204", "TB5204"},
        {"16bConfigData.csv", 6241, 33, "TILECORE", "TILECORE"},
        {"16bConfigData.csv", 257, 33, "", "30F4011"},
    };
    for (const Case& c : cases) {
        ParseCsvFile chip;
        // A separate branch is needed because a failed lookup reports itself by an exception, not
        // by an empty name.
        if (*c.expected == '\0') {
            EXPECT_THROW(chip.LookupChip(c.table, c.preferred, std::to_string(c.id), c.family, 2),
                         CorvaneException)
                << c.id;
        } else {
            EXPECT_EQ(chip.LookupChip(c.table, c.preferred, std::to_string(c.id), c.family, 2),
                      c.expected);
        }
    }
}

TEST_F(DeliveredChipTables, DsPicPacketsFitAndCarryTheirParameters)
{
    for (const std::string& name : ChipNames("16bConfigData.csv")) {
        const ParseCsvFile chip = Chip("16bConfigData.csv", name);
        // The packet holds two bytes for each configuration item and nine more, within 64 bytes.
        // The 12 items of a 33FJ128GP802 make 33 bytes; 27 items would still fit with 63, but 28
        // would need 65.
        EXPECT_LE(2 * chip.configSize + 9, 64) << name;  // configuration write packet
        // These three values are the same for all chips of the 16-bit table, so a different number
        // points to a shifted or mistyped column.
        EXPECT_EQ(chip.flashParam, 24) << name;
        EXPECT_EQ(chip.readEepromParam1, 1) << name;
        EXPECT_EQ(chip.readConfigParam1, 2) << name;
        EXPECT_GT(chip.eraseFlashParam1, 0) << name;
        EXPECT_EQ(chip.eraseFlashParam2 & 0x4000, 0x4000) << name;  // WREN set
        EXPECT_EQ(chip.writeFlashParam1 & 0x4000, 0x4000) << name;
        EXPECT_GT(chip.writeFlashParam2, 0) << name;
        EXPECT_EQ(chip.writeConfigParam1 & 0x4000, 0x4000) << name;
        // The EEPROM parameters are zero exactly when the chip has no EEPROM. Comparing the two
        // conditions catches both errors: a chip with EEPROM but no parameter, and a parameter on
        // a chip without EEPROM.
        EXPECT_EQ(chip.eepromSize == 0, chip.readEepromParam2 == 0) << name;
        EXPECT_EQ(chip.eepromSize == 0, chip.writeEepromParam1 == 0) << name;
    }
}

}  // namespace
