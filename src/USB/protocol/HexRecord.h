#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// One Intel HEX record in binary form, as the block bootloaders and the robot take them: byte
// count, address high byte, address low byte, record type, data, checksum (the two's complement
// of the low byte of the sum of all bytes before it).
class HexRecord {
public:
    enum Type : std::uint8_t {
        kData = 0x00,
        kEndOfFile = 0x01,
        kExtendedLinearAddress = 0x04,
    };

    // Appends one record (at most 255 data bytes) to `out`.
    static void Append(std::vector<std::uint8_t>& out, std::uint8_t type, std::uint16_t address,
                       std::span<const std::uint8_t> data = {});
    // Appends the record that sets bits 31-16 of the following data records' addresses.
    static void AppendExtendedAddress(std::vector<std::uint8_t>& out, std::uint16_t upper);

    static std::uint8_t Checksum(std::span<const std::uint8_t> bytes);

    // A record read back from its binary form.
    struct Parsed {
        std::uint8_t type = 0;
        std::uint16_t address = 0;
        std::vector<std::uint8_t> data;
    };
    // Reads one record that fills `bytes` exactly; nothing when the byte count disagrees with the
    // length or the checksum is wrong.
    static std::optional<Parsed> Parse(std::span<const std::uint8_t> bytes);
};
