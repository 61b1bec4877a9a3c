#include "Files/InputFile.h"

#include <filesystem>

InputFile::~InputFile()
{
    if (file_) {
        std::fclose(file_);
    }
}

bool InputFile::Open(const std::string& fileName)
{
    std::error_code error;
    const auto status = std::filesystem::status(fileName, error);
    if (error || !std::filesystem::is_regular_file(status)) {
        return false;
    }
    size_ = std::filesystem::file_size(fileName, error);
    if (error) {
        return false;
    }
    file_ = std::fopen(fileName.c_str(), "rb");
    return file_ != nullptr;
}

size_t InputFile::Read(void* buffer, size_t capacity)
{
    return file_ ? std::fread(buffer, 1, capacity, file_) : 0;
}

bool InputFile::Failed() const
{
    return file_ && std::ferror(file_) != 0;
}
