/*
 * Looks up chips in comma-separated tables, either by name or by the identifier read from a chip.
 * LookupChip opens the table and, by mode, loads one row into this record or only finds a name.
 * Loading goes field by field through PopulateStructure, where kColumns says how each column is
 * read and which member takes it. RequirePlausibleMemory and FamilyAddressEnd then work on the
 * loaded record, so they need a by-name lookup first. Bad tables, unknown chips and unreadable
 * fields all end in a numbered failure, mostly with file, line and field in its detail.
 */
#include "scripts/ParseCsvFile.h"

#include <array>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>
#include <type_traits>

#include "Files/HexText.h"
#include "ProgramFolder.h"
#include "USB/framework/CorvaneException.h"
#include "scripts/AsciiCase.h"
#include "scripts/CsvTableFile.h"

namespace {

// Each member gets its own instance with the same signature, which lets kColumns hold plain
// function pointers for members of different widths. A value too large for its member loses the
// upper bits: 0x12345 in a 16-bit member becomes 0x2345.
template <auto Member>
void Store(ParseCsvFile& record, uint32_t value)
{
    using Field = std::remove_reference_t<decltype(record.*Member)>;
    record.*Member = static_cast<Field>(value);  // keeps the width the member is declared with
}

// How one column is read and stored. The position in kColumns stands for the column number, so
// entries must stay in column order without gaps.
struct ColumnField {
    bool hex;
    void (*store)(ParseCsvFile&, uint32_t);
};

// Columns 2 to 78: hexadecimal or decimal, and where the value goes.
const std::array<ColumnField, ParseCsvFile::kColumnCount - 1> kColumns = {{
    {false, &Store<&ParseCsvFile::chipId>},             // 2
    {false, &Store<&ParseCsvFile::column3>},            // 3
    {true, &Store<&ParseCsvFile::programSize>},         // 4
    {true, &Store<&ParseCsvFile::eepromSize>},          // 5
    {true, &Store<&ParseCsvFile::eepromStart>},         // 6
    {false, &Store<&ParseCsvFile::configSize>},         // 7
    {true, &Store<&ParseCsvFile::configStart>},         // 8
    {false, &Store<&ParseCsvFile::column9>},            // 9
    {true, &Store<&ParseCsvFile::extraAreaStart>},      // 10
    {true, &Store<&ParseCsvFile::column11>},            // 11
    {true, &Store<&ParseCsvFile::column12>},            // 12
    {true, &Store<&ParseCsvFile::column13>},            // 13
    {true, &Store<&ParseCsvFile::column14>},            // 14
    {true, &Store<&ParseCsvFile::column15>},            // 15
    {true, &Store<&ParseCsvFile::column16>},            // 16
    {true, &Store<&ParseCsvFile::column17>},            // 17
    {true, &Store<&ParseCsvFile::column18>},            // 18
    {true, &Store<&ParseCsvFile::column19>},            // 19
    {true, &Store<&ParseCsvFile::column20>},            // 20
    {true, &Store<&ParseCsvFile::column21>},            // 21
    {true, &Store<&ParseCsvFile::column22>},            // 22
    {true, &Store<&ParseCsvFile::column23>},            // 23
    {true, &Store<&ParseCsvFile::column24>},            // 24
    {true, &Store<&ParseCsvFile::column25>},            // 25
    {true, &Store<&ParseCsvFile::column26>},            // 26
    {true, &Store<&ParseCsvFile::column27>},            // 27
    {true, &Store<&ParseCsvFile::column28>},            // 28
    {false, &Store<&ParseCsvFile::column29>},           // 29
    {false, &Store<&ParseCsvFile::column30>},           // 30
    {true, &Store<&ParseCsvFile::column31>},            // 31
    {false, &Store<&ParseCsvFile::column32>},           // 32
    {false, &Store<&ParseCsvFile::eraseFlashParam1>},   // 33
    {false, &Store<&ParseCsvFile::column34>},           // 34
    {false, &Store<&ParseCsvFile::column35>},           // 35
    {false, &Store<&ParseCsvFile::flashParam>},         // 36
    {false, &Store<&ParseCsvFile::column37>},           // 37
    {false, &Store<&ParseCsvFile::readEepromParam1>},   // 38
    {false, &Store<&ParseCsvFile::readEepromParam2>},   // 39
    {false, &Store<&ParseCsvFile::column40>},           // 40
    {false, &Store<&ParseCsvFile::column41>},           // 41
    {false, &Store<&ParseCsvFile::column42>},           // 42
    {false, &Store<&ParseCsvFile::readConfigParam1>},   // 43
    {false, &Store<&ParseCsvFile::readConfigParam2>},   // 44
    {false, &Store<&ParseCsvFile::writeFlashParam1>},   // 45
    {false, &Store<&ParseCsvFile::writeFlashParam2>},   // 46
    {false, &Store<&ParseCsvFile::column47>},           // 47
    {false, &Store<&ParseCsvFile::column48>},           // 48
    {false, &Store<&ParseCsvFile::column49>},           // 49
    {false, &Store<&ParseCsvFile::writeEepromParam1>},  // 50
    {false, &Store<&ParseCsvFile::writeEepromParam2>},  // 51
    {false, &Store<&ParseCsvFile::column52>},           // 52
    {false, &Store<&ParseCsvFile::column53>},           // 53
    {false, &Store<&ParseCsvFile::column54>},           // 54
    {false, &Store<&ParseCsvFile::writeConfigParam1>},  // 55
    {false, &Store<&ParseCsvFile::writeConfigParam2>},  // 56
    {false, &Store<&ParseCsvFile::column57>},           // 57
    {false, &Store<&ParseCsvFile::column58>},           // 58
    {false, &Store<&ParseCsvFile::column59>},           // 59
    {false, &Store<&ParseCsvFile::column60>},           // 60
    {false, &Store<&ParseCsvFile::column61>},           // 61
    {false, &Store<&ParseCsvFile::column62>},           // 62
    {false, &Store<&ParseCsvFile::eraseFlashParam2>},   // 63
    {false, &Store<&ParseCsvFile::column64>},           // 64
    {false, &Store<&ParseCsvFile::column65>},           // 65
    {false, &Store<&ParseCsvFile::column66>},           // 66
    {false, &Store<&ParseCsvFile::column67>},           // 67
    {false, &Store<&ParseCsvFile::column68>},           // 68
    {false, &Store<&ParseCsvFile::column69>},           // 69
    {false, &Store<&ParseCsvFile::column70>},           // 70
    {false, &Store<&ParseCsvFile::column71>},           // 71
    {false, &Store<&ParseCsvFile::column72>},           // 72
    {false, &Store<&ParseCsvFile::column73>},           // 73
    {false, &Store<&ParseCsvFile::column74>},           // 74
    {false, &Store<&ParseCsvFile::column75>},           // 75
    {false, &Store<&ParseCsvFile::column76>},           // 76
    {true, &Store<&ParseCsvFile::programStart>},        // 77
    {true, &Store<&ParseCsvFile::chipIdMask>},          // 78
}};

// Digit test and conversion of a field: at least one digit and nothing else (decimal:
// 0-9; hexadecimal: 0-9 and upper-case A-F). A value that does not fit the 32-bit number
// the field is read as (signed for decimal, unsigned for hexadecimal) fails as well.
std::optional<uint32_t> ReadField(std::string_view text, bool hex)
{
    if (text.empty()) {
        return std::nullopt;
    }
    const uint64_t base = hex ? 16 : 10;
    // Decimal fields stop at the signed maximum: "2147483647" is accepted and "2147483648" is not,
    // while hexadecimal fields may go up to FFFFFFFF.
    const uint64_t limit = hex ? std::numeric_limits<uint32_t>::max()
                               : static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
    uint64_t value = 0;
    for (const char c : text) {
        const int digit = HexText::DigitValue(c);
        // DigitValue knows letters of both cases, so lower-case ones have to be refused
        // separately; the base test keeps A-F out of decimal fields.
        if (digit < 0 || static_cast<uint64_t>(digit) >= base || (c >= 'a' && c <= 'f')) {
            return std::nullopt;
        }
        value = value * base + static_cast<uint64_t>(digit);
        // Testing after every digit keeps the 64-bit value from overflowing, however long the text
        // is.
        if (value > limit) {
            return std::nullopt;
        }
    }
    return static_cast<uint32_t>(value);
}

// Plain conversion used by the identifier search: the leading digits (either case for
// hexadecimal), stopping at the first other character; none gives 0. A value too large
// for 32 bits gives nothing, so it can never match.
std::optional<uint32_t> ReadPlainNumber(std::string_view text, int base)
{
    uint64_t value = 0;
    for (const char c : text) {
        const int digit = HexText::DigitValue(c);
        // In base 10 a letter ends the number, so "12A" reads as 12 there and as 0x12A in base 16.
        if (digit < 0 || digit >= base) {
            break;
        }
        value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
        if (value > std::numeric_limits<uint32_t>::max()) {
            return std::nullopt;
        }
    }
    return static_cast<uint32_t>(value);
}

// Gives one field more than there are commas: "a,,b" has three, and a trailing comma adds an empty
// one. Quotes have no special meaning. The views point into the caller's line and are valid only
// until that line changes.
std::vector<std::string_view> SplitFields(std::string_view line)
{
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (std::size_t comma = line.find(','); comma != std::string_view::npos;
         comma = line.find(',', start)) {
        fields.push_back(line.substr(start, comma - start));
        start = comma + 1;
    }
    fields.push_back(line.substr(start));
    return fields;
}

// " of the PIC18 family" or " outside the PIC18 family" for the family filter, or nothing.
std::string FamilyText(int family)
{
    // Must draw the same lines between families as AcceptedByFamily, or the failure text would
    // describe another search than the one made.
    return family <= 0 ? "" : family == 18 ? " of the PIC18 family" : " outside the PIC18 family";
}

// A field's text as a failure detail shows it: control bytes and bytes above 0x7E escaped.
std::string Printable(std::string_view text)
{
    std::string shown;
    for (const char c : text) {
        // Plain char may be negative, and a byte above 0x7F would then be printed with its sign
        // extended instead of as two digits.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte > 0x7E) {
            // An escape takes four characters and the terminator, as in \x09 for a tab.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            shown += escaped;
        } else {
            shown.push_back(c);
        }
    }
    return shown;
}

// The memory a chip family can have, in image addresses: the largest program memory and the
// end of the address space the family's images use (configuration and EEPROM included).
struct FamilyLimits {
    const char* name;
    uint64_t maxProgram;
    uint64_t addressEnd;
};

// Chooses the limits by the first characters of the name alone. The "18" test must come first,
// because such names also start with '1' and would otherwise get the smaller 14-bit limits. Every
// other name, an empty one included, falls through to the 16-bit limits.
FamilyLimits LimitsOf(std::string_view chipName)
{
    if (chipName.substr(0, 2) == "18") {
        return {"PIC18", 0x200000, 0x1000000};  // 2 MiB of program memory, 24-bit addresses
    }
    if (!chipName.empty() && chipName[0] == '1') {
        // 14-bit words as two image bytes: at most 32K words, configuration at 0x1000E.
        return {"14-bit PIC", 0x10000, 0x20000};
    }
    // 16-bit cores: 24-bit program counter, two image bytes per address.
    return {"16-bit", 0x2000000, 0x2000000};
}

// A family of 0 or less lets every name through, 18 admits names starting with "18", and any other
// number admits all the rest, without telling those apart.
bool AcceptedByFamily(std::string_view name, int family)
{
    if (family <= 0) {
        return true;
    }
    const bool pic18 = name.substr(0, 2) == "18";
    return family == 18 ? pic18 : !pic18;
}

}  // namespace

ParseCsvFile::ParseCsvFile() = default;

// A folder given here replaces ProgramFolder for this object. It is joined to the file name
// without a separator, so it must end in one.
ParseCsvFile::ParseCsvFile(std::string tableFolder) : tableFolder_(std::move(tableFolder)) {}

// Uses only the file name part of the table name, so a path with either kind of slash still leads
// to the table folder. The extension must be csv in any case and is written back in lower case:
// "C:\tables\Chips.CSV" opens Chips.csv. Another extension or none is failure 37, a file that
// cannot be opened is failure 36.
void ParseCsvFile::OpenCSVFile(CsvTableFile& file, const std::string& tableName) const
{
    const std::size_t slash = tableName.find_last_of("/\\");
    const std::string_view fileName =
        std::string_view(tableName).substr(slash == std::string::npos ? 0 : slash + 1);
    const std::size_t dot = fileName.rfind('.');
    if (dot == std::string_view::npos || !AsciiCase::Equal(fileName.substr(dot + 1), "csv")) {
        CORVANE_FAIL(37, "ParseCsvFile::OpenCSVFile");
    }
    const std::string& folder = tableFolder_ ? *tableFolder_ : ProgramFolder;
    const std::string path = folder + std::string(fileName.substr(0, dot)) + ".csv";
    if (!file.Open(path)) {
        std::string detail = path + ": cannot open: " + std::strerror(errno);
        // The searched folders explain the failure only when the folder came from the program's
        // own search, not from the constructor.
        if (!tableFolder_) {
            detail += "; data folders searched: " + DataFolderSearchText(RunningExecutablePath());
        }
        CORVANE_FAIL_DETAIL(36, "ParseCsvFile::OpenCSVFile", detail);
    }
}

// Mode 1 loads the row named chipName into this record. Mode 2 finds the name that fits idText,
// with chipName as the preferred answer, and leaves the record as it was; filling it takes a
// second call in mode 1 with the name returned. Any other mode fails before a file is opened.
std::string ParseCsvFile::LookupChip(const std::string& tableName, const std::string& chipName,
                                     const std::string& idText, int family, int mode)
{
    if (mode != 1 && mode != 2) {
        CORVANE_FAIL(19, "ParseCsvFile::LookupChip");
    }
    CsvTableFile file;
    OpenCSVFile(file, tableName);
    if (mode == 2) {
        return FindChipFromID(file, chipName, idText, family);
    }
    std::string line;
    FindCorrectChip(file, line, chipName);
    // Set before the fields are read, since PopulateStructure names both in its failure detail.
    tablePath = file.Path();
    tableLine = file.LineNumber();
    std::string field;
    int column = 1;
    for (const char c : line) {
        // A comma closes the field gathered so far. An empty field still takes up its column
        // number, so later columns keep their places. If a field is refused, the columns before it
        // have already been stored.
        if (c == ',') {
            PopulateStructure(field, column++);
            field.clear();
        } else {
            field.push_back(c);
        }
    }
    return chipName;
}

// Leaves the matching row in line and the file positioned on it, which LookupChip uses for the
// row's fields and its number. With duplicate names the first row wins.
void ParseCsvFile::FindCorrectChip(CsvTableFile& file, std::string& line,
                                   const std::string& chipName)
{
    while (file.ReadLine(line)) {
        // A row without a comma is compared as a whole, because find then gives npos and substr
        // takes everything.
        if (std::string_view(line).substr(0, line.find(',')) == chipName) {
            return;
        }
    }
    CORVANE_FAIL_DETAIL(28, "ParseCsvFile::FindCorrectChip",
                        chipName.empty() ? "no chip was chosen to look up in " + file.Path()
                                         : file.Path() + ": no chip named \"" + chipName +
                                               "\" (names are compared exactly, case included)");
}

// Goes through the whole table and keeps the best-scoring row whose identifier agrees with the
// given one in the bits of that row's mask. For example, 4710 (0x1266) under mask FFE0 becomes
// 0x1260, which fits a row with identifier 4704 (0x1260); the ignored low bits can then differ
// between chips of that type.
std::string ParseCsvFile::FindChipFromID(CsvTableFile& file, const std::string& preferredName,
                                         const std::string& idText, int family)
{
    // Only a number beyond 32 bits is caught here. Text without leading digits reads as 0, which
    // fits no row and ends in the failure after the loop.
    const std::optional<uint32_t> id = ReadPlainNumber(idText, 10);
    if (!id) {
        CORVANE_FAIL_DETAIL(28, "ParseCsvFile::FindChipFromID",
                            "the chip identifier \"" + idText + "\" is not a number");
    }
    std::string winner;
    int bestScore = -1;
    std::string line;
    while (file.ReadLine(line)) {
        const std::vector<std::string_view> fields = SplitFields(line);
        // Rows too short to reach the mask in column 78 cannot be compared; they are passed over
        // and do not fail the search.
        if (fields.size() < static_cast<std::size_t>(kColumnCount)) {
            continue;
        }
        const std::optional<uint32_t> mask = ReadPlainNumber(fields[kColumnCount - 1], 16);
        const std::optional<uint32_t> chip = ReadPlainNumber(fields[1], 10);
        // An unreadable mask or identifier also costs only its own row.
        if (!mask || !chip) {
            continue;
        }
        const uint32_t masked = *id & *mask;
        // Zero results are refused because they prove nothing: a mask of 0 would otherwise fit
        // every identifier.
        if (masked != (*chip & *mask) || *chip == 0 || masked == 0 ||
            !AcceptedByFamily(fields[0], family)) {
            continue;
        }
        // More mask bits mean a more exact match, so FFE0 scores 11. An accepted row has at least
        // one mask bit, so the preferred name scores 33 or more and beats any other row, whose
        // limit is 32.
        const int score = std::popcount(*mask) + (fields[0] == preferredName ? 32 : 0);
        // The strict comparison keeps the earlier row on a tie.
        if (score > bestScore) {
            bestScore = score;
            // Copied out of the line, which the next ReadLine overwrites.
            winner = fields[0];
        }
    }
    // An accepted row scores at least 1, so the starting value of -1 survives only when none was
    // accepted.
    if (bestScore < 0) {
        CORVANE_FAIL_DETAIL(28, "ParseCsvFile::FindChipFromID",
                            file.Path() + ": no chip" + FamilyText(family) +
                                " matches the identifier " + std::to_string(*id) + " (" +
                                HexText::Number(*id) + ")");
    }
    return winner;
}

// Stores one field by its column number, counted from 1. Column 1 is the name and is kept as text
// without a check; the others must be numbers in the base that kColumns gives.
void ParseCsvFile::PopulateStructure(const std::string& text, int column)
{
    if (column == 1) {
        chipName = text;
        return;
    }
    // Guards the index below, where column 2 is entry 0 and column 78 is entry 76. A row with too
    // many fields ends here.
    if (column < 2 || column > kColumnCount) {
        CORVANE_FAIL(30, "ParseCsvFile::PopulateStructure");
    }
    const ColumnField& field = kColumns[static_cast<std::size_t>(column - 2)];
    const std::optional<uint32_t> value = ReadField(text, field.hex);
    if (!value) {
        CORVANE_FAIL_DETAIL(30, "ParseCsvFile::PopulateStructure",
                            tablePath + " line " + std::to_string(tableLine) + ", field " +
                                std::to_string(column) + ": \"" + Printable(text) +
                                "\" is not a " + (field.hex ? "hexadecimal" : "decimal") +
                                " number of 32 bits");
    }
    field.store(*this, *value);
}

// Checks the loaded sizes and addresses against what the chip's family can have, so that a damaged
// or mistyped row is refused with the field named. The first value out of range raises failure 30.
void ParseCsvFile::RequirePlausibleMemory() const
{
    const FamilyLimits family = LimitsOf(chipName);
    const auto refuse = [&](const char* what, int column, uint64_t value, uint64_t first,
                            uint64_t last) {
        CORVANE_FAIL_DETAIL(30, "ParseCsvFile::RequirePlausibleMemory",
                            tablePath + " line " + std::to_string(tableLine) + ", field " +
                                std::to_string(column) + " (" + what + ") of " + chipName + ": " +
                                HexText::Number(value) + " is outside " + HexText::Range(first, last) +
                                ", what a " + family.name + " chip can have");
    };
    // Requires an area to start inside the address space and end no later than its end. With 0
    // bytes only the start is tested.
    const auto requireArea = [&](const char* what, int column, uint64_t start, uint64_t bytes) {
        if (start >= family.addressEnd) {
            refuse(what, column, start, 0, family.addressEnd - 1);
        }
        // Compares with the room left after the start, which cannot wrap because the start was
        // checked first. On a PIC18, a start of 0xF00000 leaves 0x100000 bytes.
        if (bytes > family.addressEnd - start) {
            refuse(what, column, bytes, 0, family.addressEnd - start);
        }
    };
    // Program memory is the one area that must not be empty; an EEPROM or configuration size of 0
    // passes.
    if (programSize == 0 || programSize > family.maxProgram) {
        refuse("program size", 4, programSize, 1, family.maxProgram);
    }
    requireArea("program start", 77, programStart, programSize);
    // The start is tested alone first, so that a bad start is reported under its own column and
    // not under that of the size.
    requireArea("EEPROM start", 6, eepromStart, 0);
    requireArea("EEPROM size", 5, eepromStart, eepromSize);
    requireArea("configuration start", 8, configStart, 0);
    // The table counts words, while the limit is in image bytes at two per word: 7 words take 14
    // bytes. Widening before the multiplication keeps the product from wrapping.
    requireArea("configuration words", 7, configStart, 2 * uint64_t{configSize});
    requireArea("program write end", 10, extraAreaStart, 0);
}

// The end is exclusive, the first address beyond the family's images, and depends only on the name
// of the loaded chip.
uint64_t ParseCsvFile::FamilyAddressEnd() const
{
    return LimitsOf(chipName).addressEnd;
}

// Appends the given column, counted from 1, of every row to the list, without clearing what the
// list already holds. The loaded record is not touched.
void ParseCsvFile::ListColumn(const std::string& tableName, std::vector<std::string>& list,
                              int column) const
{
    CsvTableFile file;
    OpenCSVFile(file, tableName);
    std::string line;
    while (file.ReadLine(line)) {
        const std::vector<std::string_view> fields = SplitFields(line);
        // A row without this column adds an empty string, so the entries stay in step with the
        // table's lines.
        const bool present = column >= 1 && static_cast<std::size_t>(column) <= fields.size();
        list.emplace_back(present ? fields[static_cast<std::size_t>(column - 1)] : "");
    }
}
