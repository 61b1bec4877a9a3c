#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

class UserProgram;

// Gathers the data of consecutive records (each starting where the one before ended) and writes
// it to the image in runs of up to a few KiB: one image write per run instead of one per record.
// Records that do not continue the run end it first, so the image sees the writes in file order.
class DataRun {
public:
    explicit DataRun(UserProgram& image) : image_(image) {}
    DataRun(const DataRun&) = delete;
    DataRun& operator=(const DataRun&) = delete;

    // `length` bytes for `address`; address + length must not pass the 32-bit address space.
    void Add(uint32_t address, const uint8_t* data, size_t length)
    {
        if (address != end_ || length > kCapacity - used_) {
            Flush();
            start_ = address;
            end_ = address;
        }
        // A copy of a constant length compiles to plain moves; the usual record holds 16 bytes.
        if (length == 16) {
            std::memcpy(bytes_ + used_, data, 16);
        } else {
            std::memcpy(bytes_ + used_, data, length);
        }
        used_ += length;
        end_ += length;
    }

    // Writes the run gathered so far to the image.
    void Flush();

private:
    // Small enough to stay in the first-level cache.
    static constexpr size_t kCapacity = 4096;

    UserProgram& image_;
    uint32_t start_ = 0;
    // One past the run's last address; 2^32 when it ends at the top of the address space.
    uint64_t end_ = UINT64_MAX;
    size_t used_ = 0;
    uint8_t bytes_[kCapacity];
};
