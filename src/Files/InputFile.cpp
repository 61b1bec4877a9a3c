/*
 * Opens a regular file by POSIX calls and reads it in pieces of the caller's size. Until Open
 * succeeds `fd_` stays negative and Read returns 0. A read error is kept in `failed_`, which stops
 * later reads.
 */
#include "Files/InputFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

InputFile::~InputFile()
{
    if (fd_ >= 0) {
        close(fd_);
    }
}

bool InputFile::Open(const std::string& fileName)
{
    std::error_code error;
    const auto status = std::filesystem::status(fileName, error);
    // The size is asked only of a regular file, since for other kinds an error from file_size
    // could displace the messages below.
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
    fd_ = open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
        error_ = std::strerror(errno);
        return false;
    }
    return true;
}

size_t InputFile::Read(void* buffer, size_t capacity)
{
    size_t count = 0;
    while (fd_ >= 0 && !failed_ && count < capacity) {
        // Short reads are continued, and one interrupted by a signal (EINTR) is tried again.
        const ssize_t got = read(fd_, static_cast<char*>(buffer) + count, capacity - count);
        if (got > 0) {
            count += static_cast<size_t>(got);
        } else if (got == 0) {
            break;
        } else if (errno != EINTR) {
            failed_ = true;
            error_ = std::strerror(errno);
        }
    }
    return count;
}
