#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

// Hexadecimal digits as the record formats, the chip tables and the other text readers read
// and write them, independent of the C locale.
namespace HexText {

// Value of each character as a hexadecimal digit (either case), or -1.
inline constexpr std::array<int8_t, 256> kDigitValue = [] {
    std::array<int8_t, 256> table{};
    table.fill(-1);
    for (int i = 0; i < 10; ++i) {
        table['0' + i] = static_cast<int8_t>(i);
    }
    for (int i = 0; i < 6; ++i) {
        table['A' + i] = static_cast<int8_t>(10 + i);
        table['a' + i] = static_cast<int8_t>(10 + i);
    }
    return table;
}();

inline int DigitValue(char c)
{
    return kDigitValue[static_cast<uint8_t>(c)];
}

// Value of each pair of characters (first one in the high byte of the index)
// as two hexadecimal digits, or -1: one lookup per decoded byte. Filled when the
// program starts (too large a loop for every compiler's constant evaluation).
inline const std::array<int16_t, 65536> kPairValue = [] {
    std::array<int16_t, 65536> table{};
    for (int i = 0; i < 65536; ++i) {
        const int high = kDigitValue[static_cast<size_t>(i >> 8)];
        const int low = kDigitValue[static_cast<size_t>(i & 0xFF)];
        table[static_cast<size_t>(i)] =
            static_cast<int16_t>(high < 0 || low < 0 ? -1 : high * 16 + low);
    }
    return table;
}();

inline int PairValue(const char* pair)
{
    return kPairValue[static_cast<size_t>(static_cast<uint8_t>(pair[0]) << 8 |
                                          static_cast<uint8_t>(pair[1]))];
}

// Decodes `count` pairs of digits from `text` into `out`. Returns the index in
// `text` of the first character that is not a digit, or -1 when all are digits.
inline std::ptrdiff_t DecodePairs(const char* text, size_t count, uint8_t* out)
{
    for (size_t i = 0; i < count; ++i) {
        const int high = DigitValue(text[2 * i]);
        const int low = DigitValue(text[2 * i + 1]);
        if ((high | low) < 0) {
            return static_cast<std::ptrdiff_t>(high < 0 ? 2 * i : 2 * i + 1);
        }
        out[i] = static_cast<uint8_t>(high * 16 + low);
    }
    return -1;
}

// The two digits of every byte value, upper case then lower case: one lookup per byte written.
inline constexpr std::array<char, 1024> kDigitPairs = [] {
    std::array<char, 1024> table{};
    for (int i = 0; i < 256; ++i) {
        table[static_cast<size_t>(2 * i)] = "0123456789ABCDEF"[i >> 4];
        table[static_cast<size_t>(2 * i + 1)] = "0123456789ABCDEF"[i & 0x0F];
        table[static_cast<size_t>(512 + 2 * i)] = "0123456789abcdef"[i >> 4];
        table[static_cast<size_t>(512 + 2 * i + 1)] = "0123456789abcdef"[i & 0x0F];
    }
    return table;
}();

// Writes `value` as two digits, upper case unless `lower`; returns the position after them.
inline char* PutByte(char* out, uint8_t value, bool lower = false)
{
    const char* pair = kDigitPairs.data() + (lower ? 512 : 0) + 2 * value;
    out[0] = pair[0];
    out[1] = pair[1];
    return out + 2;
}

// An address or number as messages show it: "0x" and upper-case digits without leading zeros.
inline std::string Number(uint64_t value)
{
    char digits[16];
    char* end = digits + sizeof digits;
    char* at = end;
    do {
        *--at = "0123456789ABCDEF"[value & 0x0F];
        value >>= 4;
    } while (value != 0);
    return "0x" + std::string(at, end);
}

// The byte range [first, last] as "0x300000-0x30000D"; one address alone when first == last.
inline std::string Range(uint64_t first, uint64_t last)
{
    return first == last ? Number(first) : Number(first) + "-" + Number(last);
}

}  // namespace HexText
