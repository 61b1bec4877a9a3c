/*
 * Exercises the chip table lookups of ParseCsvFile on small CSV tables written into a scratch
 * folder. ChipLine and IdLine build the table lines, the fixture's Lookup and FindById run the two
 * search modes, and ExpectFailure checks the code, origin and text of a refusal. Mode 1 finds a
 * line by exact name and stores its columns in the record; mode 2 ranks lines by identifier and
 * mask, and returns a name without touching the record. Many tests preset a record field before a
 * lookup, so that a column that was never stored can be told from one read as 0.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ProgramFolder.h"
#include "ScratchFolder.h"
#include "USB/framework/CorvaneException.h"
#include "scripts/CsvTableFile.h"
#include "scripts/ParseCsvFile.h"

namespace {

// A chip line whose fields are "0" except those given (column -> text); every field is
// followed by a comma unless `trailingComma` is false.
std::string ChipLine(const std::string& name, std::vector<std::pair<int, std::string>> fields,
                     bool trailingComma = true)
{
    // Column numbers count from 1 as in the table, so the vector has one element more than there
    // are columns and element 0 is never written out. The overrides are indexed without a range
    // check: a column must lie between 1 and kColumnCount.
    std::vector<std::string> columns(ParseCsvFile::kColumnCount + 1, "0");
    columns[1] = name;
    for (const auto& [column, text] : fields) {
        columns[static_cast<std::size_t>(column)] = text;
    }
    std::string line;
    for (int c = 1; c <= ParseCsvFile::kColumnCount; ++c) {
        line += columns[static_cast<std::size_t>(c)];
        if (c < ParseCsvFile::kColumnCount || trailingComma) {
            line += ',';
        }
    }
    return line + "\n";
}

// A line for the identifier search: chip id (decimal) and mask (hexadecimal).
std::string IdLine(const std::string& name, const std::string& chipId, const std::string& mask)
{
    // Columns 2 and 78 are the two that the identifier search compares. "23072" with "FFE0"
    // describes a chip of identifier 0x5A20 whose low five bits are left out of the comparison.
    return ChipLine(name, {{2, chipId}, {78, mask}});
}

// Runs `action`, expecting failure `code` raised by `function`, with `detail` in its detail text.
template <typename Action>
void ExpectFailure(int code, const std::string& function, Action action,
                   const std::string& detail = {})
{
    // Only CorvaneException is caught, so another exception type still ends the test as an error.
    // With the default empty `detail` the search for it succeeds at position 0, which leaves the
    // detail text unchecked.
    try {
        action();
        ADD_FAILURE() << "no failure, expected " << code << " from " << function;
    } catch (const CorvaneException& e) {
        EXPECT_EQ(e.code, code);
        EXPECT_EQ(e.functionName, function);
        EXPECT_EQ(e.message, GetFailureText(code));
        EXPECT_NE(e.detail.find(detail), std::string::npos) << e.detail;
    }
}

// Gives each test an empty table folder and a record that reads from it. `scratch` must stay
// declared before `record`, because members are initialized in declaration order and the record
// takes its folder from it.
class ChipTableTest : public ::testing::Test {
protected:
    ScratchFolder scratch;
    ParseCsvFile record{scratch.Folder()};

    std::string Lookup(const std::string& chipName)
    {
        return record.LookupChip("chips.csv", chipName, "", 0, 1);
    }
    // Passes the identifier as decimal text, the form LookupChip takes in mode 2. There the name
    // argument is only a preference and may be empty.
    std::string FindById(uint32_t id, const std::string& preferred, int family)
    {
        return record.LookupChip("chips.csv", preferred, std::to_string(id), family, 2);
    }
};

TEST_F(ChipTableTest, TableIsTakenFromTheTableFolderWhateverFolderTheNameCarries)
{
    scratch.Write("8bConfigData.csv", ChipLine("18F4455", {{2, "4640"}}));
    // Both kinds of slash end a folder part, and the extension may be in any letter case although
    // the file on disk is named in lower case.
    for (const std::string name : {"8bConfigData.csv", "C:\\other\\8bConfigData.CSV",
                                   "/elsewhere/8bConfigData.cSv", "../8bConfigData.csv"}) {
        // A new record for each name keeps a chipId of 4640 from being left over from the name
        // before.
        ParseCsvFile chip(scratch.Folder());
        EXPECT_EQ(chip.LookupChip(name, "18F4455", "", 0, 1), "18F4455") << name;
        EXPECT_EQ(chip.chipId, 4640) << name;
    }
}

TEST_F(ChipTableTest, DefaultRecordReadsFromProgramFolderAtEachLookup)
{
    // ProgramFolder is a global that outlives the test, so its value is kept here and put back by
    // the last statement.
    const std::string saved = ProgramFolder;
    ScratchFolder other;
    scratch.Write("t.csv", ChipLine("A", {{2, "1"}}));
    other.Write("t.csv", ChipLine("A", {{2, "2"}}));
    // Built without a folder, the record looks up ProgramFolder at each call instead of fixing it
    // at construction. The two tables differ only in the identifier, 1 or 2, which tells which
    // folder was read.
    ParseCsvFile chip;
    ProgramFolder = scratch.Folder();
    chip.LookupChip("t.csv", "A", "", 0, 1);
    EXPECT_EQ(chip.chipId, 1);
    ProgramFolder = other.Folder();
    chip.LookupChip("t.csv", "A", "", 0, 1);
    EXPECT_EQ(chip.chipId, 2);
    const ParseCsvFile copy = chip;  // a copy keeps following ProgramFolder
    ProgramFolder = scratch.Folder();
    std::vector<std::string> names;
    copy.ListColumn("t.csv", names, 2);
    EXPECT_EQ(names, std::vector<std::string>{"1"});
    ProgramFolder = saved;
}

TEST_F(ChipTableTest, OnlyCsvNamesAreAccepted)
{
    // Both files exist, so code 37 comes from the name alone and not from a missing file. In the
    // last name below, ".csv" belongs to a folder, which does not count as the extension.
    scratch.Write("chips.txt", ChipLine("18F4455", {}));
    scratch.Write("chips", ChipLine("18F4455", {}));
    for (const std::string name : {"chips.txt", "chips", "chips.csv.txt", "C:\\x.csv\\chips"}) {
        ExpectFailure(37, "ParseCsvFile::OpenCSVFile",
                      [&] { record.LookupChip(name, "18F4455", "", 0, 1); });
    }
}

TEST_F(ChipTableTest, MissingOrUnreadableTableFailsWith36)
{
    ExpectFailure(36, "ParseCsvFile::OpenCSVFile", [&] { Lookup("18F4455"); });
    // A folder with the table's name gets past opening and fails at the first read, hence the same
    // code 36 from a different function.
    std::filesystem::create_directory(scratch.Folder() + "chips.csv");
    ExpectFailure(36, "CsvTableFile::ReadLine", [&] { Lookup("18F4455"); });
    std::vector<std::string> list;
    ExpectFailure(36, "CsvTableFile::ReadLine", [&] { record.ListColumn("chips.csv", list, 1); });
}

TEST_F(ChipTableTest, ModeOneFillsEveryColumnInItsWidth)
{
    // Each column holds its own number as text, so a value stored in the wrong field shows up. It
    // also shows the base: "10" gives 0x10 in a hexadecimal column, while "29" gives 29 in a
    // decimal one. The list starts at column 2, which is why column c sits at index c - 2 below.
    std::vector<std::pair<int, std::string>> fields;
    for (int c = 2; c <= ParseCsvFile::kColumnCount; ++c) {
        fields.emplace_back(c, std::to_string(c));  // decimal digits are valid hex digits too
    }
    // Values too wide for their field lose the upper bits without a failure: 300 - 256 = 44 and
    // 70000 - 65536 = 4464.
    fields[9 - 2].second = "300";     // 8-bit decimal: 300 becomes 44
    fields[3 - 2].second = "70000";   // 16-bit decimal: 70000 becomes 4464
    fields[12 - 2].second = "12345";  // 16-bit hexadecimal: 0x12345 becomes 0x2345
    fields[78 - 2].second = "FFE0";
    fields[4 - 2].second = "0001A";  // leading zeros are fine
    // A different chip comes first, so the lookup has to pass over a line before it finds its own.
    scratch.Write("chips.csv", ChipLine("16F877A", {}) + ChipLine("18F4455", fields));

    EXPECT_EQ(Lookup("18F4455"), "18F4455");
    EXPECT_EQ(record.chipName, "18F4455");
    EXPECT_EQ(record.chipId, 2);
    EXPECT_EQ(record.column3, 4464);
    EXPECT_EQ(record.programSize, 0x1Au);
    EXPECT_EQ(record.eepromSize, 0x5u);
    EXPECT_EQ(record.eepromStart, 0x6u);
    EXPECT_EQ(record.configSize, 7u);
    EXPECT_EQ(record.configStart, 0x8u);
    EXPECT_EQ(record.column9, 44);
    EXPECT_EQ(record.extraAreaStart, 0x10u);
    EXPECT_EQ(record.column11, 0x11u);
    EXPECT_EQ(record.column12, 0x2345u);
    EXPECT_EQ(record.column28, 0x28u);
    EXPECT_EQ(record.column29, 29);
    EXPECT_EQ(record.column31, 0x31u);
    EXPECT_EQ(record.eraseFlashParam1, 33);
    EXPECT_EQ(record.flashParam, 36);
    EXPECT_EQ(record.readEepromParam1, 38);
    EXPECT_EQ(record.readEepromParam2, 39);
    EXPECT_EQ(record.readConfigParam1, 43);
    EXPECT_EQ(record.readConfigParam2, 44);
    EXPECT_EQ(record.writeFlashParam1, 45);
    EXPECT_EQ(record.writeFlashParam2, 46);
    EXPECT_EQ(record.column49, 49);
    EXPECT_EQ(record.writeEepromParam1, 50);
    EXPECT_EQ(record.writeEepromParam2, 51);
    EXPECT_EQ(record.writeConfigParam1, 55);
    EXPECT_EQ(record.writeConfigParam2, 56);
    EXPECT_EQ(record.column61, 61);
    EXPECT_EQ(record.eraseFlashParam2, 63);
    EXPECT_EQ(record.column76, 76);
    EXPECT_EQ(record.programStart, 0x77u);
    EXPECT_EQ(record.chipIdMask, 0xFFE0u);

    const ParseCsvFile copy = record;  // records copy every field
    EXPECT_EQ(copy.chipName, "18F4455");
    EXPECT_EQ(copy.column12, 0x2345u);
    EXPECT_EQ(copy.chipIdMask, 0xFFE0u);
}

TEST_F(ChipTableTest, ChipNameMatchesExactly)
{
    // The first two lines differ from the wanted name only by letter case and by a trailing space,
    // and both must be passed over. Of the two equal lines the earlier one wins, which gives
    // identifier 3.
    scratch.Write("chips.csv", ChipLine("18f4455", {{2, "1"}}) + ChipLine("18F4455 ", {{2, "2"}}) +
                                   ChipLine("18F4455", {{2, "3"}}) +
                                   ChipLine("18F4455", {{2, "4"}}));
    Lookup("18F4455");
    EXPECT_EQ(record.chipId, 3);  // the first equal line
    // "18F445" is the beginning of a name in the table, which is not enough for a match.
    ExpectFailure(
        28, "ParseCsvFile::FindCorrectChip", [&] { Lookup("18F445"); },
        "chips.csv: no chip named \"18F445\"");
    ExpectFailure(28, "ParseCsvFile::FindCorrectChip", [&] { Lookup("18F4550"); });
    ExpectFailure(
        28, "ParseCsvFile::FindCorrectChip", [&] { Lookup(""); },
        "no chip was chosen to look up in ");
}

TEST_F(ChipTableTest, FieldsFailTheirDigitTest)
{
    struct Case {
        int column;
        std::string text;
        bool valid;
    };
    // Column 4 is hexadecimal and takes only 0-9 and capital A-F, up to FFFFFFFF; "100000000" is
    // one more and fails. Column 2 is decimal, from 0 to 2147483647. An empty field, a sign, a
    // blank or a "0x" prefix fails in either kind of column that is tried with it here.
    const Case cases[] = {
        {4, "01A", true},
        {4, "FFFFFFFF", true},
        {4, "1a", false},
        {4, "0x1A", false},
        {4, "", false},
        {4, " 1A", false},
        {4, "1A ", false},
        {4, "G", false},
        {4, "-1", false},
        {4, "100000000", false},
        {2, "2147483647", true},
        {2, "0", true},
        {2, "A", false},
        {2, "-5", false},
        {2, "+5", false},
        {2, "1.0", false},
        {2, "", false},
        {2, "2147483648", false},
        {2, "99999999999999999999", false},
        {78, "ffe0", false},
        {78, "FFE0", true},
    };
    for (const Case& c : cases) {
        scratch.Write("chips.csv", ChipLine("18F4455", {{c.column, c.text}}));
        ParseCsvFile chip(scratch.Folder());
        if (c.valid) {
            EXPECT_NO_THROW(chip.LookupChip("chips.csv", "18F4455", "", 0, 1))
                << c.column << " '" << c.text << "'";
        } else {
            ExpectFailure(30, "ParseCsvFile::PopulateStructure",
                          [&] { chip.LookupChip("chips.csv", "18F4455", "", 0, 1); });
        }
    }
}

TEST_F(ChipTableTest, ImplausibleMemorySizesAreRefusedNamingFieldAndLine)
{
    // Real lines of the three families pass; each size or address beyond what its family can
    // have fails with 30, naming the field and the line (the chip is on line 2).
    const std::string pic18 = "18F4550";
    // The columns not listed are "0" from ChipLine, so these sets hold just the memory layout:
    // sizes, start addresses and, for the first one, the program write end.
    const std::vector<std::pair<int, std::string>> good18 = {
        {4, "8000"}, {5, "100"}, {6, "F00000"}, {7, "7"}, {8, "300000"}, {10, "200000"}};
    const std::vector<std::pair<int, std::string>> good16 = {
        {4, "4000"}, {5, "200"}, {6, "4200"}, {7, "1"}, {8, "400E"}};
    const std::vector<std::pair<int, std::string>> goodDspic = {
        {4, "2AC00"}, {5, "0"}, {6, "0"}, {7, "10"}, {8, "1F00000"}};
    // The limits depend on the family: a program size of 0x20000 is refused for 16F877A, while
    // 33EP512MU810 passes with 0x2AC00. The range in the message is inclusive, and a size of 0 is
    // refused as well.
    const struct {
        std::string name;
        std::vector<std::pair<int, std::string>> fields;
        std::string detail;  // empty: accepted
    } cases[] = {
        {pic18, good18, ""},
        {"16F877A", good16, ""},
        {"33EP512MU810", goodDspic, ""},
        {pic18, {{4, "FFFFFFFF"}}, "line 2, field 4 (program size) of 18F4550: 0xFFFFFFFF is outside 0x1-0x200000"},
        {pic18, {{4, "0"}}, "field 4 (program size)"},
        {"16F877A", {{4, "20000"}, {6, "4200"}, {8, "400E"}}, "field 4 (program size) of 16F877A: 0x20000"},
        {pic18, {{4, "8000"}, {6, "1000000"}}, "field 6 (EEPROM start)"},
        {pic18, {{4, "8000"}, {5, "FFFF"}, {6, "FFFF00"}}, "field 5 (EEPROM size)"},
        {pic18, {{4, "8000"}, {8, "FFFFFFFF"}}, "field 8 (configuration start)"},
        {pic18, {{4, "8000"}, {7, "255"}, {8, "FFFFF0"}}, "field 7 (configuration words)"},
        {pic18, {{4, "8000"}, {10, "80000000"}}, "field 10 (program write end)"},
        {pic18, {{4, "8000"}, {77, "FFFFFF"}}, "field 77 (program start)"},
    };
    for (const auto& c : cases) {
        scratch.Write("chips.csv", ChipLine("other", {{4, "10"}}) + ChipLine(c.name, c.fields));
        ParseCsvFile chip(scratch.Folder());
        // The lookup itself must succeed even for the refused cases, since it only tests digits.
        // Plausibility is a separate step that the caller has to ask for after the lookup.
        chip.LookupChip("chips.csv", c.name, "", 0, 1);
        EXPECT_EQ(chip.tableLine, 2);
        if (c.detail.empty()) {
            EXPECT_NO_THROW(chip.RequirePlausibleMemory()) << c.name;
        } else {
            ExpectFailure(30, "ParseCsvFile::RequirePlausibleMemory",
                          [&] { chip.RequirePlausibleMemory(); }, c.detail);
        }
    }
}

TEST_F(ChipTableTest, ABadFieldIsNamedWithItsLineAndControlBytesEscaped)
{
    scratch.Write("chips.csv", "\n" + ChipLine("A", {{5, std::string("1\0\x01", 3)}}));
    ExpectFailure(30, "ParseCsvFile::PopulateStructure", [&] { Lookup("A"); },
                  "chips.csv line 2, field 5: \"1\\x00\\x01\" is not a hexadecimal number");
}

TEST_F(ChipTableTest, FailureLeavesTheColumnsBeforeTheBadOneStored)
{
    // Columns are stored from left to right and the first bad one stops the work. Name, identifier
    // and program size are therefore already replaced when column 5 fails, while column 6 is never
    // reached and eepromStart keeps its preset 0x1234. After a failure a record can be a mixture
    // of two chips.
    scratch.Write("chips.csv",
                  ChipLine("18F4455", {{2, "4640"}, {4, "6000"}, {5, "bad"}, {6, "F00000"}}));
    record.eepromStart = 0x1234;
    ExpectFailure(30, "ParseCsvFile::PopulateStructure", [&] { Lookup("18F4455"); });
    EXPECT_EQ(record.chipName, "18F4455");
    EXPECT_EQ(record.chipId, 4640);
    EXPECT_EQ(record.programSize, 0x6000u);
    EXPECT_EQ(record.eepromStart, 0x1234u);
}

TEST_F(ChipTableTest, TextAfterTheLastCommaIsDropped)
{
    // Without the comma after column 78 the mask keeps its value; with it the mask is read;
    // text after that comma is ignored, but a 79th comma-terminated field is an error.
    std::string line = ChipLine("A", {{2, "7"}, {78, "FFE0"}}, false);
    scratch.Write("chips.csv", line);
    // Neither 0 nor 0xFFE0, so the check below can tell an untouched mask from one that was read.
    record.chipIdMask = 0x1234;
    Lookup("A");
    EXPECT_EQ(record.chipId, 7);
    EXPECT_EQ(record.chipIdMask, 0x1234u);

    line = ChipLine("A", {{2, "7"}, {78, "FFE0"}});
    // Cutting one character removes just the newline, so the added text lands directly behind the
    // comma that closes column 78.
    scratch.Write("chips.csv", line.substr(0, line.size() - 1) + "anything at all\n");
    Lookup("A");
    EXPECT_EQ(record.chipIdMask, 0xFFE0u);

    scratch.Write("chips.csv", line.substr(0, line.size() - 1) + "0,\n");
    ExpectFailure(30, "ParseCsvFile::PopulateStructure", [&] { Lookup("A"); });

    scratch.Write("chips.csv", "A,5,\n");  // a short line fills what it reaches
    record.chipIdMask = 0x4321;
    Lookup("A");
    EXPECT_EQ(record.chipId, 5);
    EXPECT_EQ(record.chipIdMask, 0x4321u);
}

TEST_F(ChipTableTest, WindowsLineEndingsReadLikeUnixOnes)
{
    std::string line = ChipLine("A", {{2, "7"}, {78, "FFFF"}}, false);
    // Puts the carriage return before the newline, directly behind the mask "FFFF", which has no
    // comma after it.
    line.insert(line.size() - 1, "\r");
    scratch.Write("chips.csv", line + "B,1,\r\n");
    record.chipIdMask = 0;
    EXPECT_EQ(Lookup("A"), "A");
    EXPECT_EQ(record.chipIdMask, 0u);  // "FFFF" follows the last comma: not a field
    // The same line serves both modes differently: reading the record skipped the unterminated
    // mask, but the identifier search uses it. Line B is too short for that search, yet ListColumn
    // still returns its second column.
    EXPECT_EQ(FindById(7, "", 0), "A");
    std::vector<std::string> list;
    record.ListColumn("chips.csv", list, 2);
    EXPECT_EQ(list, (std::vector<std::string>{"7", "1"}));
}

TEST_F(ChipTableTest, IdentifierSearchRanksCandidates)
{
    struct Case {
        const char* what;
        std::string table;
        uint32_t id;
        std::string preferred;
        int family;
        std::string expected;  // empty: failure 28
    };
    // Both lines fit 0x5A3C, because 0x5A3C & 0xFFE0 = 0x5A20. WIDE scores the 11 set bits of its
    // mask and EXACT scores 16, so EXACT wins until WIDE is the preferred name and reaches 11 + 32
    // = 43.
    const std::string wide = IdLine("WIDE", "23072", "FFE0");    // 0x5A20
    const std::string exact = IdLine("EXACT", "23100", "FFFF");  // 0x5A3C
    // For 0x5A3F only WIDE is left, as the full mask of EXACT compares the low bits too. The
    // family filter is stronger than the preference: family 16 refuses 18F2550 even when it is the
    // preferred name. Number reading is looser here than in mode 1, so "6241xyz" counts as 6241
    // and "ffffG" as FFFF. Overlong numbers must not be cut to 32 bits: the mask 1FFFFFFFFF would
    // then become FFFFFFFF and match.
    const Case cases[] = {
        {"more mask bits win", wide + exact, 0x5A3C, "", 0, "EXACT"},
        {"order does not matter", exact + wide, 0x5A3C, "", 0, "EXACT"},
        {"the preferred name adds 32", wide + exact, 0x5A3C, "WIDE", 0, "WIDE"},
        {"revision bits are ignored", wide + exact, 0x5A3F, "", 0, "WIDE"},
        {"equal scores: the earlier line", IdLine("ONE", "100", "FF") + IdLine("TWO", "100", "FF"),
         100, "", 0, "ONE"},
        {"equal scores: the earlier line, reversed",
         IdLine("TWO", "100", "FF") + IdLine("ONE", "100", "FF"), 100, "", 0, "TWO"},
        {"a chip id of 0 never matches", IdLine("ZERO", "0", "FFFF"), 0, "", 0, ""},
        {"a masked id of 0 never matches", IdLine("LOW", "256", "FF"), 256, "", 0, ""},
        {"no match", wide + exact, 0x1234, "", 0, ""},
        {"family 18 keeps PIC18 names",
         IdLine("16F877A", "3616", "3FF0") + IdLine("18F2550", "3616", "3FF0"), 0x0E20, "", 18,
         "18F2550"},
        {"family 18 never gives other names", IdLine("16F877A", "3616", "3FF0"), 0x0E20, "", 18,
         ""},
        {"family 16 never gives PIC18 names",
         IdLine("18F2550", "3616", "3FF0") + IdLine("16F877A", "3616", "3FF0"), 0x0E20, "18F2550",
         16, "16F877A"},
        {"family 33 is like 16", IdLine("18F2550", "6241", "FFFF") + IdLine("33EP", "6241", "FFFF"),
         6241, "", 33, "33EP"},
        {"family 0 takes all", IdLine("18F2550", "6241", "FFFF") + IdLine("33EP", "6241", "FFFF"),
         6241, "", 0, "18F2550"},
        {"negative family takes all", IdLine("18F2550", "6241", "FFFF"), 6241, "", -1, "18F2550"},
        {"a line of fewer than 78 fields is skipped", "SHORT,6241,FFFF,\n", 6241, "", 0, ""},
        {"plain conversions stop at the first non-digit",
         ChipLine("PLAIN", {{2, "6241xyz"}, {78, "ffffG"}}), 6241, "", 0, "PLAIN"},
        {"the mask may lack its trailing comma",
         ChipLine("NOCOMMA", {{2, "6241"}, {78, "FFFF"}}, false), 6241, "", 0, "NOCOMMA"},
        {"bad fields elsewhere do not matter",
         ChipLine("LAX", {{2, "6241"}, {5, "zz"}, {78, "FFFF"}}), 6241, "", 0, "LAX"},
        {"a number too large for 32 bits never matches",
         IdLine("HUGE", "99999999999999999999", "FFFFFFFF") +
             IdLine("HUGEMASK", "6241", "1FFFFFFFFF"),
         6241, "", 0, ""},
    };
    for (const Case& c : cases) {
        scratch.Write("chips.csv", c.table);
        if (c.expected.empty()) {
            ExpectFailure(28, "ParseCsvFile::FindChipFromID",
                          [&] { FindById(c.id, c.preferred, c.family); });
        } else {
            EXPECT_EQ(FindById(c.id, c.preferred, c.family), c.expected) << c.what;
        }
    }
}

TEST_F(ChipTableTest, IdentifierSearchLeavesTheRecordAloneAndReadsItsText)
{
    scratch.Write("chips.csv", IdLine("A", "4640", "FFE0"));
    // Preset so that the checks after the search can show that a successful match stores neither
    // the identifier nor the name.
    record.chipId = 99;
    // 4650 is 0x122A, and under the mask FFE0 it becomes 0x1220, which is the 4640 of the table.
    EXPECT_EQ(record.LookupChip("chips.csv", "", "4650", 0, 2), "A");
    EXPECT_EQ(record.chipId, 99);
    EXPECT_EQ(record.chipName, "");
    ExpectFailure(
        28, "ParseCsvFile::FindChipFromID",
        [&] { record.LookupChip("chips.csv", "", "99999999999999999999", 0, 2); },
        "the chip identifier \"99999999999999999999\" is not a number");
    ExpectFailure(
        28, "ParseCsvFile::FindChipFromID",
        [&] { record.LookupChip("chips.csv", "", "6241", 18, 2); },
        "chips.csv: no chip of the PIC18 family matches the identifier 6241 (0x1861)");
    // The identifier text is read up to the first character that is not a digit, so trailing words
    // do no harm, whereas the overlong number above was refused.
    EXPECT_EQ(record.LookupChip("chips.csv", "", "4640 trailing", 0, 2), "A");
}

TEST_F(ChipTableTest, ListColumnAppendsOneEntryPerLine)
{
    // The line "SHORT,1" ends without a comma, yet its last field is listed, unlike in a mode 1
    // lookup. A line without the column, even an empty line, gives an empty entry, so entries stay
    // in step with table lines.
    scratch.Write("chips.csv", ChipLine("18F4455", {{2, "4640"}}) + "SHORT,1\n" + "\n" +
                                   ChipLine("16F877A", {{2, "3616"}}));
    // The entry already present must survive, because the column is appended and the list is not
    // cleared first.
    std::vector<std::string> list{"<select chip>"};
    record.ListColumn("chips.csv", list, 1);
    EXPECT_EQ(list, (std::vector<std::string>{"<select chip>", "18F4455", "SHORT", "", "16F877A"}));
    list.clear();
    record.ListColumn("chips.csv", list, 2);
    EXPECT_EQ(list, (std::vector<std::string>{"4640", "1", "", "3616"}));
    list.clear();
    record.ListColumn("chips.csv", list, 3);
    EXPECT_EQ(list, (std::vector<std::string>{"0", "", "", "0"}));
    ExpectFailure(37, "ParseCsvFile::OpenCSVFile", [&] { record.ListColumn("x.txt", list, 1); });
}

TEST_F(ChipTableTest, EditsToATableTakeEffectAtOnce)
{
    // The same record is used throughout, so a table kept in memory between calls would give the
    // old identifier or name and fail here. Both search modes have to read the file again.
    scratch.Write("chips.csv", ChipLine("A", {{2, "1"}, {78, "FFFF"}}));
    Lookup("A");
    EXPECT_EQ(record.chipId, 1);
    scratch.Write("chips.csv", ChipLine("A", {{2, "2"}, {78, "FFFF"}}));
    Lookup("A");
    EXPECT_EQ(record.chipId, 2);
    EXPECT_EQ(FindById(2, "", 0), "A");
    scratch.Write("chips.csv", ChipLine("B", {{2, "2"}, {78, "FFFF"}}));
    EXPECT_EQ(FindById(2, "", 0), "B");
}

TEST_F(ChipTableTest, UnknownModeIsRefused)
{
    // The table exists and holds the chip asked for, which leaves the mode as the reason for code
    // 19.
    scratch.Write("chips.csv", ChipLine("A", {}));
    for (const int mode : {0, 3, -1}) {
        ExpectFailure(19, "ParseCsvFile::LookupChip",
                      [&] { record.LookupChip("chips.csv", "A", "1", 0, mode); });
    }
}

}  // namespace
