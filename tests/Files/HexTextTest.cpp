#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Files/HexText.h"
#include "TestFiles.h"

namespace {

// The bulk encoder and decoder take 16 bytes a step and the rest one at a time; the lengths
// below cover no step, one, two and every remainder beside them.
constexpr size_t kLongest = 40;

std::string Printed(const std::vector<uint8_t>& bytes, bool lower)
{
    std::string text;
    for (const uint8_t b : bytes) {
        char pair[3];
        std::snprintf(pair, sizeof pair, lower ? "%02x" : "%02X", b);
        text += pair;
    }
    return text;
}

TEST(HexText, PutBytesWritesWhatPrintfWritesInBothCases)
{
    for (size_t count = 0; count <= kLongest; ++count) {
        SCOPED_TRACE(count);
        const std::vector<uint8_t> bytes = RandomBytes(count, static_cast<uint32_t>(count));
        for (const bool lower : {false, true}) {
            std::string text(2 * count + 1, '#');
            char* end = HexText::PutBytes(text.data(), bytes.data(), count, lower);
            EXPECT_EQ(end, text.data() + 2 * count);
            EXPECT_EQ(text.back(), '#');  // nothing written past the digits
            text.pop_back();
            EXPECT_EQ(text, Printed(bytes, lower));
        }
    }
    // Every byte value, through the 16-byte steps.
    std::vector<uint8_t> all(256);
    for (size_t i = 0; i < all.size(); ++i) {
        all[i] = static_cast<uint8_t>(i);
    }
    std::string text(512, '\0');
    HexText::PutBytes(text.data(), all.data(), all.size());
    EXPECT_EQ(text, Printed(all, false));
}

// DecodeBytes and DecodeSummed (which also sums what it decodes) read the same digits.
TEST(HexText, DecodersReadEitherCaseAndRefuseEveryOtherCharacterAtEveryPlace)
{
    for (size_t count = 1; count <= kLongest; ++count) {
        SCOPED_TRACE(count);
        // All 0xFF too: the largest sums, where a carry between the lanes would show.
        for (const std::vector<uint8_t>& bytes :
             {RandomBytes(count, static_cast<uint32_t>(100 + count)),
              std::vector<uint8_t>(count, 0xFF)}) {
            unsigned total = 0;
            for (const uint8_t b : bytes) {
                total += b;
            }
            for (const bool lower : {false, true}) {
                const std::string text = Printed(bytes, lower);
                std::vector<uint8_t> decoded(count);
                ASSERT_TRUE(HexText::DecodeBytes(text.data(), count, decoded.data()));
                EXPECT_EQ(decoded, bytes);
                std::vector<uint8_t> summed(count);
                uint8_t sum = 0;
                ASSERT_TRUE(HexText::DecodeSummed(text.data(), count, summed.data(), sum));
                EXPECT_EQ(summed, bytes);
                EXPECT_EQ(sum, total & 0xFF);
            }
        }
        // Each character that is no digit, at the first, a middle and the last place.
        const std::string good = Printed(RandomBytes(count, static_cast<uint32_t>(count)), false);
        for (const size_t at : {size_t{0}, count, 2 * count - 1}) {
            for (int c = 0; c < 256; ++c) {
                if (HexText::DigitValue(static_cast<char>(c)) >= 0) {
                    continue;
                }
                std::string bad = good;
                bad[at] = static_cast<char>(c);
                std::vector<uint8_t> decoded(count);
                EXPECT_FALSE(HexText::DecodeBytes(bad.data(), count, decoded.data()))
                    << "character " << c << " at " << at;
                uint8_t sum = 0;
                EXPECT_FALSE(HexText::DecodeSummed(bad.data(), count, decoded.data(), sum))
                    << "character " << c << " at " << at;
            }
        }
    }
}

TEST(HexText, SumIsTheByteSumModulo256)
{
    std::vector<size_t> counts;
    for (size_t count = 0; count <= kLongest; ++count) {
        counts.push_back(count);
    }
    // Long inputs are added in chunks of 256 bytes, whose lanes cannot carry into each other.
    counts.insert(counts.end(), {248, 256, 263, 1031, 4101, 65536});
    for (const size_t count : counts) {
        SCOPED_TRACE(count);
        // All 0xFF: the largest partial sums, where a carry between the lanes would show.
        for (const std::vector<uint8_t>& bytes :
             {std::vector<uint8_t>(count, 0xFF),
              RandomBytes(count, static_cast<uint32_t>(count))}) {
            unsigned expected = 0;
            for (const uint8_t b : bytes) {
                expected += b;
            }
            EXPECT_EQ(HexText::Sum(bytes.data(), count), expected & 0xFF);
        }
    }
}

}  // namespace
