#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "Files/FileType.h"

class TextLineReader;

// Motorola S-record files (".s19"). The reader takes the S0 header, data with 16-, 24- and
// 32-bit addresses (S1, S2, S3), the record counts S5 and S6 (checked against the data records
// read) and the ends S7, S8, S9; it refuses a malformed line with its own failure code and
// places the bytes at their addresses in the image, in whatever order the records come. The
// writer writes the 32-bit form: S0 header, S3 data, S7 end.
class FileTypeS19 final : public FileType {
public:
    FileTypeS19(std::string fileName, ProgressSink& progress);

    void Save(const UserProgram& image) override;
    void Load(UserProgram& image) override;

    // Value of one hexadecimal digit in either case; anything else is failure 12
    // with the given detail text.
    static uint8_t HexVal(char c, const std::string& detail = {});

private:
    enum class Kind { Header, Data, Count, End };
    struct Record {
        Kind kind = Kind::Header;
        // The address field: a data record's address, a count record's count.
        uint32_t address = 0;
        size_t addressLength = 0;
        size_t dataCount = 0;
        // The decoded record: count byte, address, data, checksum.
        std::array<uint8_t, 256> bytes{};
        const uint8_t* Data() const { return bytes.data() + 1 + addressLength; }
    };

    // Reads and decodes the next record; false at the end of the file. A malformed
    // line fails with a detail naming the line and the fault.
    bool ReadLine(TextLineReader& reader, Record& record) const;
    // ReadLine for a line that is not a well-formed record of the usual shape: reads it whole
    // and judges it, naming the fault.
    bool ReadWholeLine(TextLineReader& reader, Record& record) const;
    // Bytes of the address field of record type `type` ('0'-'9'), or 0 for a type not read.
    static size_t AddressLength(char type);
    // Decodes a well-formed record at the start of `text` whose line ends where its count says
    // (count byte, address, data, checksum into `bytes`); returns the characters it takes with
    // its line end, or 0 for anything else, which ReadLine then reads line by line and judges.
    static size_t DecodeRecord(std::string_view text, uint8_t* bytes);
    // Fills in `record` from its decoded bytes, for a record of type `type`.
    static void Interpret(char type, Record& record);
};
