/*
 * Builds and checks binary Intel HEX records in byte vectors. Append lays out one record behind
 * whatever the vector already holds and closes it with Checksum; AppendExtendedAddress goes
 * through Append, and Parse recomputes the same checksum before it hands out any field.
 */
#include "USB/protocol/HexRecord.h"

#include <numeric>
#include <stdexcept>

void HexRecord::Append(std::vector<std::uint8_t>& out, std::uint8_t type, std::uint16_t address,
                       std::span<const std::uint8_t> data)
{
    // The count field is a single byte, so a longer block could not be described by it.
    if (data.size() > 0xFF) {
        throw std::length_error("HexRecord: more than 255 data bytes");
    }
    // The vector may already hold earlier records; the checksum must cover this one only.
    const std::size_t first = out.size();
    out.push_back(static_cast<std::uint8_t>(data.size()));
    out.push_back(static_cast<std::uint8_t>(address >> 8));
    out.push_back(static_cast<std::uint8_t>(address & 0xFF));
    out.push_back(type);
    out.insert(out.end(), data.begin(), data.end());
    out.push_back(Checksum(std::span(out).subspan(first)));
}

void HexRecord::AppendExtendedAddress(std::vector<std::uint8_t>& out, std::uint16_t upper)
{
    const std::uint8_t data[] = {static_cast<std::uint8_t>(upper >> 8),
                                 static_cast<std::uint8_t>(upper & 0xFF)};
    Append(out, kExtendedLinearAddress, 0, data);
}

std::uint8_t HexRecord::Checksum(std::span<const std::uint8_t> bytes)
{
    // Bytes 02 00 00 04 00 01 sum to 7 and give 0xF9. A low byte of 0 gives 0x100, which the cast
    // turns into 0.
    const unsigned sum = std::accumulate(bytes.begin(), bytes.end(), 0u);
    return static_cast<std::uint8_t>(0x100 - (sum & 0xFF));
}

std::optional<HexRecord::Parsed> HexRecord::Parse(std::span<const std::uint8_t> bytes)
{
    // Five bytes is a record without data: count, two address bytes, type and checksum. The size
    // test comes first, so bytes[0] is not read from an empty span.
    if (bytes.size() < 5 || bytes.size() != 5u + bytes[0]) {
        return std::nullopt;
    }
    if (Checksum(bytes.first(bytes.size() - 1)) != bytes.back()) {
        return std::nullopt;
    }
    Parsed record;
    record.address = static_cast<std::uint16_t>((bytes[1] << 8) | bytes[2]);
    record.type = bytes[3];
    record.data.assign(bytes.begin() + 4, bytes.end() - 1);
    return record;
}
