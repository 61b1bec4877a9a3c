#pragma once

#include <string>

#include "Files/FileType.h"

// Raw binary files (".bin"): byte i of the file is the byte at address i. The
// writer writes every byte from the first block's start to the last block's end,
// 0xFF where no block holds one.
class FileTypeBIN final : public FileType {
public:
    FileTypeBIN(std::string fileName, ProgressSink& progress);

    void Save(const UserProgram& image) override;
    void Load(UserProgram& image) override;
};
