#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "Files/FileType.h"

class TextLineReader;

// Motorola S-record files (".s19") in the 32-bit form: S0 header, S3 data, S7
// end. The reader refuses a malformed line with its own failure code and places
// the bytes at their addresses in the image, in whatever order the records come.
class FileTypeS19 final : public FileType {
public:
    FileTypeS19(std::string fileName, ProgressSink& progress);

    void Save(const UserProgram& image) override;
    void Load(UserProgram& image) override;

    // Value of one hexadecimal digit in either case; anything else is failure 12
    // with the given detail text.
    static uint8_t HexVal(char c, const std::string& detail = {});

private:
    enum class Kind { Header, Data, End };
    struct Record {
        Kind kind = Kind::Header;
        uint32_t address = 0;
        size_t dataCount = 0;
        std::array<uint8_t, 255> data{};
    };

    // Reads and decodes the next record; false at the end of the file. A malformed
    // line fails with a detail naming the line and the fault.
    bool ReadLine(TextLineReader& reader, Record& record) const;
};
