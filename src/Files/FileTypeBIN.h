#pragma once

#include <cstdint>
#include <string>

#include "Files/FileType.h"

// Raw binary files (".bin"): byte i of the file is the byte at address base + i, where the base
// is the image's binaryBase (0 when not set). The writer writes every byte from the base (or,
// without one, the first block's start) to the last block's end, 0xFF where no block holds one.
class FileTypeBIN final : public FileType {
public:
    FileTypeBIN(std::string fileName, ProgressSink& progress);

    void Save(const UserProgram& image) override;
    void Load(UserProgram& image) override;

    // "The binary file starts at address 0x00002000.": where Save starts the image's binary.
    static std::string StartText(const UserProgram& image);
    // The address of the first byte Save writes.
    static uint64_t StartAddress(const UserProgram& image);
    // "0x00002000": how addresses of binaries are written in messages.
    static std::string AddressText(uint64_t address);
};
