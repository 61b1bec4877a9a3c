/*
 * Checks that Utf8 turns malformed bytes and code points it cannot encode into U+FFFD, the bytes
 * EF BF BD, instead of failing. One table goes through Sanitize and through Decode then Encode, so
 * the two routes must agree byte for byte. The second test starts from code points and also cuts
 * strings with Prefix.
 */
#include <gtest/gtest.h>

#include <string>

#include "scripts/Utf8.h"

namespace {

TEST(Utf8, MalformedSequencesBecomeReplacementCharacters)
{
    // The count of marks matters: C0 AF gives two, E0 80 AF gives one.
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "plain"},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"\xEF\xBF\xBD", "\xEF\xBF\xBD"},
        {"a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"},                     // stray byte
        {"\x80", "\xEF\xBF\xBD"},  // lone continuation
        {"\xC3", "\xEF\xBF\xBD"},  // truncated at the end
        {"\xE2\x82"
         "A",
         "\xEF\xBF\xBD"
         "A"},                                     // truncated before a letter
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong
        {"\xE0\x80\xAF", "\xEF\xBF\xBD"},          // overlong, three bytes
        {"\xED\xA0\x80", "\xEF\xBF\xBD"},          // surrogate
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD"},      // above U+10FFFF
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& [input, sanitized] : cases) {
        EXPECT_EQ(Utf8::Sanitize(input), sanitized);
        EXPECT_EQ(Utf8::Encode(Utf8::Decode(input)), sanitized);
    }
}

TEST(Utf8, CodePointsRoundTrip)
{
    const std::u32string text = U"a\u00E9\u20AC\U0001F600";
    EXPECT_EQ(Utf8::Decode(Utf8::Encode(text)), text);
    EXPECT_EQ(Utf8::Encode(U"\xD800"), "\xEF\xBF\xBD");
    EXPECT_EQ(Utf8::Encode(std::u32string(1, char32_t{0x110000})), "\xEF\xBF\xBD");
    // The limit counts code points, not bytes: 2 keeps the letter and the two-byte character,
    // three bytes in total.
    EXPECT_EQ(Utf8::Prefix("a\xC3\xA9"
                           "b",
                           2),
              "a\xC3\xA9");
    EXPECT_EQ(Utf8::Prefix("a\xC3\xA9"
                           "b",
                           0),
              "");
    EXPECT_EQ(Utf8::Prefix("ab", 5), "ab");
}

}  // namespace
