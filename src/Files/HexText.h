#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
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
    std::memcpy(out, kDigitPairs.data() + (lower ? 512 : 0) + 2 * value, 2);
    return out + 2;
}

// Sixteen bytes in one vector register (SSE2 on x86-64, NEON on ARM): the bulk encoders and
// decoders below take 16 bytes a step.
using Bytes16 = uint8_t __attribute__((vector_size(16)));

// The digit of each nibble: '0'-'9', then 'A'-'F' (with `letterStep` 7) or 'a'-'f' (39).
inline Bytes16 NibbleDigits(Bytes16 nibbles, uint8_t letterStep)
{
    // Compared as signed bytes (nibbles are below 128): one instruction where SSE2 has no
    // unsigned byte comparison.
    using SignedBytes16 = int8_t __attribute__((vector_size(16)));
    const auto isLetter = reinterpret_cast<Bytes16>(reinterpret_cast<SignedBytes16>(nibbles) > 9);
    return nibbles + '0' + (isLetter & letterStep);
}

// Writes the `count` bytes as pairs of digits, upper case unless `lower`; returns the position
// after them.
inline char* PutBytes(char* out, const uint8_t* bytes, size_t count, bool lower = false)
{
    const uint8_t letterStep = lower ? 'a' - '9' - 1 : 'A' - '9' - 1;
    for (; count >= 16; count -= 16, bytes += 16, out += 32) {
        Bytes16 value;
        std::memcpy(&value, bytes, sizeof value);
        const Bytes16 high = NibbleDigits(value >> 4, letterStep);
        const Bytes16 low = NibbleDigits(value & 0x0F, letterStep);
        // Each byte's high digit, then its low one.
        const Bytes16 first = __builtin_shufflevector(high, low, 0, 16, 1, 17, 2, 18, 3, 19, 4,
                                                      20, 5, 21, 6, 22, 7, 23);
        const Bytes16 second = __builtin_shufflevector(high, low, 8, 24, 9, 25, 10, 26, 11, 27,
                                                       12, 28, 13, 29, 14, 30, 15, 31);
        std::memcpy(out, &first, sizeof first);
        std::memcpy(out + 16, &second, sizeof second);
    }
    for (; count > 0; --count) {
        out = PutByte(out, *bytes++, lower);
    }
    return out;
}

// The value of each digit, with 0xFF in `bad` wherever a character is no digit.
inline Bytes16 DigitValues(Bytes16 digits, Bytes16& bad)
{
    const Bytes16 decimal = digits - '0';
    const Bytes16 letter = (digits | 0x20) - 'a';
    const auto isDecimal = reinterpret_cast<Bytes16>(decimal < 10);
    const auto isLetter = reinterpret_cast<Bytes16>(letter < 6);
    bad |= ~(isDecimal | isLetter);
    return (decimal & isDecimal) | ((letter + 10) & isLetter);
}

// Decodes 16 pairs of digits from `text`, marking non-digits in `bad`.
inline Bytes16 Decode16(const char* text, Bytes16& bad)
{
    using Pairs8 = uint16_t __attribute__((vector_size(16)));
    Bytes16 first;
    Bytes16 second;
    std::memcpy(&first, text, sizeof first);
    std::memcpy(&second, text + 16, sizeof second);
    // Each 16-bit lane holds one pair. Joined in place, every byte value ends up in the lane's
    // low byte: the first byte of the lane in memory on a little-endian processor, the second
    // on a big-endian one.
    const auto firstPairs = reinterpret_cast<Pairs8>(DigitValues(first, bad));
    const auto secondPairs = reinterpret_cast<Pairs8>(DigitValues(second, bad));
    if constexpr (std::endian::native == std::endian::little) {
        // The high digit's value in the low byte, the low digit's in the high byte.
        const auto firstValues = reinterpret_cast<Bytes16>(firstPairs << 4 | firstPairs >> 8);
        const auto secondValues = reinterpret_cast<Bytes16>(secondPairs << 4 | secondPairs >> 8);
        return __builtin_shufflevector(firstValues, secondValues, 0, 2, 4, 6, 8, 10, 12, 14, 16,
                                       18, 20, 22, 24, 26, 28, 30);
    } else {
        // The high digit's value in the high byte, the low digit's in the low byte.
        const auto firstValues = reinterpret_cast<Bytes16>(firstPairs >> 4 | firstPairs);
        const auto secondValues = reinterpret_cast<Bytes16>(secondPairs >> 4 | secondPairs);
        return __builtin_shufflevector(firstValues, secondValues, 1, 3, 5, 7, 9, 11, 13, 15, 17,
                                       19, 21, 23, 25, 27, 29, 31);
    }
}

// True when no lane of `bad` is set.
inline bool NoneSet(Bytes16 bad)
{
    uint64_t halves[2];
    std::memcpy(halves, &bad, sizeof halves);
    return (halves[0] | halves[1]) == 0;
}

// Decodes `count` pairs of digits from `text` into `out`; false when a character is no digit
// (DecodePairs then tells which).
inline bool DecodeBytes(const char* text, size_t count, uint8_t* out)
{
    if (count < 16) {
        int invalid = 0;
        for (size_t i = 0; i < count; ++i) {
            const int value = PairValue(text + 2 * i);
            invalid |= value;
            out[i] = static_cast<uint8_t>(value);
        }
        return invalid >= 0;
    }
    Bytes16 bad{};
    size_t done = 0;
    for (; done + 16 <= count; done += 16) {
        const Bytes16 value = Decode16(text + 2 * done, bad);
        std::memcpy(out + done, &value, sizeof value);
    }
    // The last pairs in a step that overlaps the one before (those pairs decode the same).
    if (done < count) {
        const Bytes16 value = Decode16(text + 2 * (count - 16), bad);
        std::memcpy(out + count - 16, &value, sizeof value);
    }
    return NoneSet(bad);
}

// The sum of the `count` bytes, modulo 256 (the record formats' checksums).
inline uint8_t Sum(const uint8_t* bytes, size_t count)
{
    // Eight bytes a step into four 16-bit lanes, each step adding neighbours (at most 510 a
    // lane); then the multiplication adds the four lanes into the top 16 bits. Up to 32 steps
    // the four lanes' sum stays below 65536, so nothing carries from one lane into the next.
    constexpr uint64_t kLowBytes = 0x00FF00FF00FF00FF;
    constexpr size_t kMaxSteps = 32;
    uint64_t sum = 0;
    while (count >= 8) {
        const size_t steps = std::min(count / 8, kMaxSteps);
        uint64_t lanes = 0;
        for (size_t i = 0; i < steps; ++i, bytes += 8) {
            uint64_t word;
            std::memcpy(&word, bytes, sizeof word);
            lanes += (word & kLowBytes) + (word >> 8 & kLowBytes);
        }
        sum += lanes * 0x0001000100010001 >> 48;
        count -= 8 * steps;
    }
    for (; count > 0; --count) {
        sum += *bytes++;
    }
    return static_cast<uint8_t>(sum);
}

// Decodes `count` pairs of digits from `text` into `out` and gives the sum of the bytes modulo
// 256 in `sum`: the body of a record and its checksum test. False when a character is no digit.
// A record of 16 to 32 bytes, the usual kind, takes two overlapping 16-byte steps. Always
// inlined: it runs once per record, and the call would cost a fair part of it.
[[gnu::always_inline]] inline bool DecodeSummed(const char* text, size_t count, uint8_t* out, uint8_t& sum)
{
    if (count < 16 || count > 32) {
        const bool decoded = DecodeBytes(text, count, out);
        sum = Sum(out, count);
        return decoded;
    }
    Bytes16 bad{};
    const Bytes16 head = Decode16(text, bad);
    const Bytes16 tail = Decode16(text + 2 * (count - 16), bad);
    std::memcpy(out, &head, sizeof head);
    std::memcpy(out + count - 16, &tail, sizeof tail);
    // The tail's first 32 - count lanes repeat bytes of the head: they do not count twice.
    // Sixteen lanes of this ramp from `count - 16` on mark exactly those.
    static constexpr uint8_t kRamp[32] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                          0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    Bytes16 repeated;
    std::memcpy(&repeated, kRamp + (count - 16), sizeof repeated);
    // Byte-wise sums wrap modulo 256 as the checksum does: fold the 16 lanes into lane 0 by
    // adding the vector shifted down by 8, 4, 2 and 1 lanes (whole-register shifts).
    Bytes16 lanes = head + (tail & ~repeated);
    constexpr Bytes16 kZero{};
    lanes += __builtin_shufflevector(lanes, kZero, 8, 9, 10, 11, 12, 13, 14, 15, 16, 16, 16, 16,
                                     16, 16, 16, 16);
    lanes += __builtin_shufflevector(lanes, kZero, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                                     16, 16, 16);
    lanes += __builtin_shufflevector(lanes, kZero, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14,
                                     15, 16, 16);
    lanes += __builtin_shufflevector(lanes, kZero, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14,
                                     15, 16);
    sum = lanes[0];
    return NoneSet(bad);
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
