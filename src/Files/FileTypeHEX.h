#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "Files/FileType.h"

// Intel HEX files (".hex"). The reader is strict: a damaged file is refused
// whole with failure 13. The writer produces 16-byte data records in 32-bit
// addressing, CR LF line ends, and the end record without a line end.
class FileTypeHEX final : public FileType {
public:
    FileTypeHEX(std::string fileName, ProgressSink& progress);

    void Save(const UserProgram& image) override;
    void Load(UserProgram& image) override;

    // Value of one hexadecimal digit in either case; anything else is failure 13
    // with the given detail text.
    static uint8_t HexVal(char c, const std::string& detail = {});

    // Base address of the data records that follow: the last extended linear
    // address (bits 31-16) or extended segment address (segment x 16) record.
    uint32_t upperAddress = 0;

private:
    // One decoded record line: length, address (2), type, data, checksum.
    struct Record {
        std::array<uint8_t, 5 + 255> bytes;
        uint8_t Length() const { return bytes[0]; }
        uint16_t Address() const { return static_cast<uint16_t>(bytes[1] << 8 | bytes[2]); }
        uint8_t Type() const { return bytes[3]; }
        const uint8_t* Data() const { return bytes.data() + 4; }
    };

    // Decodes a well-formed record at the start of `text` whose line ends where its length
    // field says; returns the characters it takes with its line end, or 0 for anything else,
    // which ParseRecord then reads line by line and judges.
    static size_t DecodeRecord(std::string_view text, Record& record);
    // Decodes line number `lineNumber`; a line that is not a well-formed record is
    // failure 13 with a detail naming the line and the fault.
    void ParseRecord(std::string_view line, uint64_t lineNumber, Record& record) const;
};
