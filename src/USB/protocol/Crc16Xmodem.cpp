/*
 * Computes the checksum four bits at a time, high half of each byte first, with a table built at
 * compile time. The register starts at 0, so empty input gives 0.
 */
#include "USB/protocol/Crc16Xmodem.h"

#include <array>

namespace {

// Entry n is the carry-less product of n and the polynomial.
constexpr std::array<std::uint16_t, 16> MakeTable()
{
    std::array<std::uint16_t, 16> table{};
    for (unsigned n = 0; n < table.size(); ++n) {
        unsigned product = 0;
        for (unsigned bit = 0; bit < 4; ++bit) {
            if (n & (1u << bit)) {
                // Adds without carries: entry 3 is 0x1021 ^ 0x2042 = 0x3063.
                product ^= static_cast<unsigned>(Crc16Xmodem::kPolynomial) << bit;
            }
        }
        table[n] = static_cast<std::uint16_t>(product);
    }
    return table;
}

constexpr std::array<std::uint16_t, 16> kTable = MakeTable();

static_assert(kTable[1] == 0x1021 && kTable[2] == 0x2042 && kTable[15] == 0xF1EF);

// Shifts four message bits through the register.
constexpr std::uint16_t Nibble(std::uint16_t crc, unsigned bits)
{
    // The four bits shifted out at the top, combined with the message bits, choose the entry:
    // register 0 with bits 1 gives 0x1021.
    return static_cast<std::uint16_t>((crc << 4) ^ kTable[((crc >> 12) ^ bits) & 0x0F]);
}

}  // namespace

std::uint16_t Crc16Xmodem::Compute(std::span<const std::uint8_t> bytes)
{
    std::uint16_t crc = 0;
    for (const std::uint8_t byte : bytes) {
        crc = Nibble(crc, byte >> 4);
        crc = Nibble(crc, byte & 0x0F);
    }
    return crc;
}
