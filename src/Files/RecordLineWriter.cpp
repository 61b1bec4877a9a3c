#include "Files/RecordLineWriter.h"

#include <algorithm>
#include <cstring>

#include "Files/AtomicFileWriter.h"
#include "Files/HexText.h"

namespace {

// The longest line: a start of 2 characters, 5 head and 255 data bytes, checksum, CR LF.
constexpr size_t kMaxLine = 2 + 2 * (5 + 255 + 1) + 2;
// What one request for space in the output may take (AtomicFileWriter::Space allows 64 KiB).
constexpr size_t kMaxSpace = size_t{64} << 10;

}  // namespace

void RecordLineWriter::Write(std::string_view start, const uint8_t* head, size_t headLength,
                             const uint8_t* data, size_t length, size_t lowerCount)
{
    char* const line = out_.Space(kMaxLine);
    char* p = std::copy(start.begin(), start.end(), line);
    p = HexText::PutBytes(p, head, headLength);
    p = HexText::PutBytes(p, data, lowerCount, true);
    p = HexText::PutBytes(p, data + lowerCount, length - lowerCount);
    const uint32_t sum = HexText::Sum(head, headLength) + HexText::Sum(data, length);
    p = HexText::PutByte(p, static_cast<uint8_t>(checkBase_ - sum));
    *p++ = '\r';
    *p++ = '\n';
    out_.Used(static_cast<size_t>(p - line));
}

void RecordLineWriter::WriteRun(std::string_view start, const uint8_t* head, size_t headLength,
                                size_t addressLength, const uint8_t* data, size_t records)
{
    // What every line of the run shares: the start and the head's digits. Each line copies it,
    // then writes its own address digits over it, its data, checksum and line end.
    char shared[16] = {};
    const size_t headChars = static_cast<size_t>(
        HexText::PutBytes(std::copy(start.begin(), start.end(), shared), head, headLength) -
        shared);
    const size_t addressAt = start.size() + 2;  // after the count's digits
    uint32_t address = 0;
    for (size_t i = 0; i < addressLength; ++i) {
        address = address << 8 | head[1 + i];
    }
    // The sum of the head's bytes other than the address.
    const auto sharedSum = static_cast<uint8_t>(HexText::Sum(head, headLength) -
                                                HexText::Sum(head + 1, addressLength));
    const size_t lineLength = headChars + 2 * 16 + 4;
    const size_t perSpace = kMaxSpace / lineLength;
    while (records > 0) {
        const size_t count = std::min(records, perSpace);
        char* const space = out_.Space(count * lineLength);
        char* line = space;
        for (size_t r = 0; r < count; ++r, line += lineLength, data += 16, address += 16) {
            std::memcpy(line, shared, sizeof shared);
            uint32_t sum = sharedSum;
            for (size_t i = 0; i < addressLength; ++i) {
                const auto byte = static_cast<uint8_t>(address >> 8 * (addressLength - 1 - i));
                HexText::PutByte(line + addressAt + 2 * i, byte);
                sum += byte;
            }
            HexText::PutBytes(line + headChars, data, 16);
            sum += HexText::Sum(data, 16);
            char end[4] = {0, 0, '\r', '\n'};
            HexText::PutByte(end, static_cast<uint8_t>(checkBase_ - sum));
            std::memcpy(line + headChars + 2 * 16, end, sizeof end);
        }
        out_.Used(count * lineLength);
        records -= count;
    }
}
