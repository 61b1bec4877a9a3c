#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class CsvTableFile;

// One chip of a chip table (a text file of 78 comma-terminated fields per line), and the
// operations that read chip tables. Tables are read afresh on every call; nothing about a
// table is kept between calls.
class ParseCsvFile {
public:
    static constexpr int kColumnCount = 78;

    // Tables are read from ProgramFolder as it is at each lookup.
    ParseCsvFile();
    // Tables are read from `tableFolder` (ending in '/').
    explicit ParseCsvFile(std::string tableFolder);

    // Mode 1 fills this record from the line of `chipName` and returns the name. Mode 2
    // returns the name of the chip whose identifier matches `idText` (decimal), preferring
    // `chipName`, among the chips of `family`; it does not touch the record.
    std::string LookupChip(const std::string& tableName, const std::string& chipName,
                           const std::string& idText, int family, int mode);

    // Appends the text of `column` (from 1) of every line of the table to `list`.
    void ListColumn(const std::string& tableName, std::vector<std::string>& list, int column) const;

    // Opens the table: only a ".csv" name is accepted, and it is always taken from the
    // table folder, whatever folder the name carries.
    void OpenCSVFile(CsvTableFile& file, const std::string& tableName) const;

    // Mode 1's search: the first line whose first field equals `chipName` exactly.
    static void FindCorrectChip(CsvTableFile& file, std::string& line, const std::string& chipName);

    // Mode 2's search: the best-scoring line whose identifier matches under its mask.
    static std::string FindChipFromID(CsvTableFile& file, const std::string& preferredName,
                                      const std::string& idText, int family);

    // Checks, converts and stores the text of one field of a chip line.
    void PopulateStructure(const std::string& text, int column);

    // Fails with 30, naming the field and the table line, when a memory size or address of
    // this record lies outside what its family can have: program memory of 1 byte up to the
    // family's largest, every area inside the family's image address space. A table with
    // such a line would make reads skip memory and writes cut programs short.
    void RequirePlausibleMemory() const;
    // One past the highest image address of this chip's family (PIC18 0x1000000, 14-bit PICs
    // 0x20000, 16-bit cores 0x2000000): no data above it can be for the chip.
    uint64_t FamilyAddressEnd() const;

    // Fields in column order.
    std::string chipName;  // 1: lookup key; PIC18 names begin with "18"
    int32_t chipId = 0;    // 2: identifier the chip reports, compared under chipIdMask
    int16_t column3 = 0;
    uint32_t programSize = 0;  // 4: size of program memory
    uint16_t eepromSize = 0;   // 5: size of the data EEPROM, 0 when none
    uint32_t eepromStart = 0;  // 6: EEPROM address in the program image
    uint8_t configSize = 0;    // 7: configuration words
    uint32_t configStart = 0;  // 8: configuration address in the program image
    int8_t column9 = 0;
    uint32_t extraAreaStart = 0;  // 10: PIC18: start of the area a program write stops at
    uint32_t column11 = 0;
    uint16_t column12 = 0;
    uint16_t column13 = 0;
    uint16_t column14 = 0;
    uint16_t column15 = 0;
    uint16_t column16 = 0;
    uint16_t column17 = 0;
    uint16_t column18 = 0;
    uint16_t column19 = 0;
    uint16_t column20 = 0;
    uint16_t column21 = 0;
    uint16_t column22 = 0;
    uint16_t column23 = 0;
    uint16_t column24 = 0;
    uint16_t column25 = 0;
    uint16_t column26 = 0;
    uint16_t column27 = 0;
    uint16_t column28 = 0;
    int8_t column29 = 0;
    int32_t column30 = 0;
    uint32_t column31 = 0;
    int8_t column32 = 0;
    int16_t eraseFlashParam1 = 0;  // 33: dsPIC flash-erase packet
    int16_t column34 = 0;
    int8_t column35 = 0;
    int16_t flashParam = 0;  // 36: dsPIC flash read packet
    int16_t column37 = 0;
    int16_t readEepromParam1 = 0;  // 38, 39: dsPIC EEPROM read packet
    int16_t readEepromParam2 = 0;
    int16_t column40 = 0;
    int16_t column41 = 0;
    int16_t column42 = 0;
    int16_t readConfigParam1 = 0;  // 43, 44: dsPIC configuration read packet
    int16_t readConfigParam2 = 0;
    int16_t writeFlashParam1 = 0;  // 45, 46: dsPIC flash write packet
    int16_t writeFlashParam2 = 0;
    int16_t column47 = 0;
    int8_t column48 = 0;
    int32_t column49 = 0;
    int16_t writeEepromParam1 = 0;  // 50, 51: dsPIC EEPROM write packet
    int16_t writeEepromParam2 = 0;
    int16_t column52 = 0;
    int16_t column53 = 0;
    int16_t column54 = 0;
    int16_t writeConfigParam1 = 0;  // 55, 56: dsPIC configuration write packet
    int16_t writeConfigParam2 = 0;
    int16_t column57 = 0;
    int16_t column58 = 0;
    int16_t column59 = 0;
    int32_t column60 = 0;
    int32_t column61 = 0;
    int16_t column62 = 0;
    int16_t eraseFlashParam2 = 0;  // 63: dsPIC flash-erase packet
    int32_t column64 = 0;
    int16_t column65 = 0;
    int16_t column66 = 0;
    int16_t column67 = 0;
    int16_t column68 = 0;
    int16_t column69 = 0;
    int16_t column70 = 0;
    int16_t column71 = 0;
    int16_t column72 = 0;
    int16_t column73 = 0;
    int16_t column74 = 0;
    int16_t column75 = 0;
    int16_t column76 = 0;
    uint32_t programStart = 0;  // 77: start of program memory
    uint32_t chipIdMask = 0;    // 78: bits of chipId that identify the chip

    // Where mode 1 found the line: the table's path and the line's number (from 1).
    std::string tablePath;
    int tableLine = 0;

private:
    std::optional<std::string> tableFolder_;
};
