#include "Files/InputFile.h"

#include <cerrno>
#include <cstring>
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
    if (!error && std::filesystem::is_regular_file(status)) {
        size_ = std::filesystem::file_size(fileName, error);
    }
    if (error) {
        error_ = std::strerror(error.value());
        return false;
    }
    if (std::filesystem::is_directory(status)) {
        error_ = std::strerror(EISDIR);
        return false;
    }
    if (!std::filesystem::is_regular_file(status)) {
        error_ = "not a regular file";
        return false;
    }
    file_ = std::fopen(fileName.c_str(), "rb");
    if (!file_) {
        error_ = std::strerror(errno);
        return false;
    }
    return true;
}

size_t InputFile::Read(void* buffer, size_t capacity)
{
    if (!file_) {
        return 0;
    }
    const size_t count = std::fread(buffer, 1, capacity, file_);
    if (count < capacity && std::ferror(file_) && error_.empty()) {
        error_ = std::strerror(errno);
    }
    return count;
}

bool InputFile::Failed() const
{
    return file_ && std::ferror(file_) != 0;
}
