#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

class AtomicFileWriter;

// Writes the lines of the hexadecimal record formats: the line's start (":" or "S" and the
// type digit), its bytes (count, address, type and data, as the format orders them) as pairs of
// upper-case digits, the checksum, then CR LF. The checksum is `checkBase` minus the sum of the
// bytes: 0 gives Intel HEX's two's complement, 0xFF the S-records' one's complement.
class RecordLineWriter {
public:
    RecordLineWriter(AtomicFileWriter& out, uint8_t checkBase) : out_(out), checkBase_(checkBase) {}

    // One line: `start` (at most 2 characters), the `headLength` (at most 5) bytes of `head`
    // (count, address, type), then the `length` (at most 255) data bytes, the first
    // `lowerCount` of them in lower-case digits. Longer parts throw std::length_error.
    void Write(std::string_view start, const uint8_t* head, size_t headLength, const uint8_t* data,
               size_t length, size_t lowerCount = 0);
    // `records` lines of 16 data bytes each, taken in turn from `data`: the first with `head`,
    // each further one with the address in bytes 1 to `addressLength` of the head (most
    // significant first) 16 above the one before.
    void WriteRun(std::string_view start, const uint8_t* head, size_t headLength,
                  size_t addressLength, const uint8_t* data, size_t records);

private:
    AtomicFileWriter& out_;
    const uint8_t checkBase_;
};
