#include "Files/RecordLineWriter.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "Files/AtomicFileWriter.h"
#include "Files/HexText.h"

namespace {

constexpr size_t kMaxStart = 2;
constexpr size_t kMaxHead = 5;
constexpr size_t kMaxData = 255;
// The longest line: a start of 2 characters, 5 head and 255 data bytes, checksum, CR LF.
constexpr size_t kMaxLine = kMaxStart + 2 * (kMaxHead + kMaxData + 1) + 2;

// The lines are formatted into buffers of the longest line's size: a caller that passes more
// than the formats have would write past them.
void CheckLengths(std::string_view start, size_t headLength, size_t length)
{
    if (start.size() > kMaxStart || headLength > kMaxHead || length > kMaxData) {
        throw std::length_error("RecordLineWriter: a record line longer than the formats allow");
    }
}
// What one request for space in the output may take (AtomicFileWriter::Space allows 64 KiB).
constexpr size_t kMaxSpace = size_t{64} << 10;

}  // namespace

void RecordLineWriter::Write(std::string_view start, const uint8_t* head, size_t headLength,
                             const uint8_t* data, size_t length, size_t lowerCount)
{
    CheckLengths(start, headLength, length);
    if (lowerCount > length) {
        throw std::length_error("RecordLineWriter: more lower-case bytes than data bytes");
    }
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
    // What the lines share while the address's bytes above its lowest stay the same: the start
    // and the head's digits, and the sum of the head's bytes but the lowest address byte. Each
    // line copies the digits, then writes that byte's over them, its data, checksum and line end.
    CheckLengths(start, headLength, 16);
    uint8_t headBytes[kMaxHead];
    std::copy_n(head, headLength, headBytes);
    uint32_t address = 0;
    for (size_t i = 0; i < addressLength; ++i) {
        address = address << 8 | head[1 + i];
    }
    char shared[16] = {};
    std::copy(start.begin(), start.end(), shared);
    uint8_t sharedSum = 0;
    const auto share = [&] {
        for (size_t i = 0; i < addressLength; ++i) {
            headBytes[addressLength - i] = static_cast<uint8_t>(address >> 8 * i);
        }
        HexText::PutBytes(shared + start.size(), headBytes, headLength);
        sharedSum = static_cast<uint8_t>(HexText::Sum(headBytes, headLength) - address);
    };
    share();
    const size_t lowAt = start.size() + 2 * addressLength;  // the lowest address byte's digits
    const size_t dataAt = start.size() + 2 * headLength;
    const size_t lineLength = dataAt + 2 * 16 + 4;
    const uint8_t checkBase = checkBase_;
    while (records > 0) {
        const size_t count = std::min(records, kMaxSpace / lineLength);
        char* const space = out_.Space(count * lineLength);
        char* line = space;
        for (size_t r = 0; r < count; ++r, line += lineLength, data += 16, address += 16) {
            if ((address & 0xFF) < 16) {
                share();  // the lowest byte carried into the ones above it
            }
            std::memcpy(line, shared, sizeof shared);
            HexText::PutByte(line + lowAt, static_cast<uint8_t>(address));
            HexText::PutBytes(line + dataAt, data, 16);
            const auto sum = static_cast<uint8_t>(sharedSum + address + HexText::Sum(data, 16));
            char end[4] = {0, 0, '\r', '\n'};
            HexText::PutByte(end, static_cast<uint8_t>(checkBase - sum));
            std::memcpy(line + dataAt + 2 * 16, end, sizeof end);
        }
        out_.Used(count * lineLength);
        records -= count;
    }
}
