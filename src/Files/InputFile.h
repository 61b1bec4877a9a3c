#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A file opened for binary reading, closed when the object goes. Reads go straight to the
// system, without a buffer of their own: the readers read in large pieces.
class InputFile {
public:
    InputFile() = default;
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // False when the file cannot be opened or is not a regular file.
    bool Open(const std::string& fileName);
    // Why Open or a read failed, e.g. "No such file or directory"; empty otherwise.
    const std::string& Error() const { return error_; }
    // Length of the open file in bytes.
    uint64_t Size() const { return size_; }
    // Reads up to `capacity` bytes, fewer only at the end of the file; 0 at the end of the file
    // or on an error.
    size_t Read(void* buffer, size_t capacity);
    // True once a read has failed (as opposed to reaching the end).
    bool Failed() const { return failed_; }

private:
    int fd_ = -1;
    uint64_t size_ = 0;
    bool failed_ = false;
    std::string error_;
};
