/*
 * Checks the $(name:modifiers) expansion of QnExpanderStd and the number conversions beneath it.
 * The fixture defines a few names, and its Expand helper returns the output together with a Result
 * that tells whether the scan was clean and, if not, where it stopped. Later tests cover
 * definitions that are themselves expanded, copying between expanders, and reading and writing
 * numbers in different bases.
 */
#include <gtest/gtest.h>

#include <string>

#include "scripts/QnExpanderStd.h"

namespace {

class ExpanderTest : public ::testing::Test {
protected:
    // 2748 is 0xABC, so "addr" and "hex" are the same number in the two bases, and the conversions
    // can be checked in both directions. None of these definitions has the expand flag set.
    void SetUp() override
    {
        expander.Define("addr", "2748");
        expander.Define("name", "abcabc");
        expander.Define("hex", "ABC");
        expander.Define("mixed", "aBc");
        expander.Define("long", "0123456789ab");
        expander.Define("unicode", "h\xC3\xA9llo");
        expander.Define("based", "2_1010");
    }

    // Output produced before a malformed reference is returned as well, so only `result` shows
    // whether the whole text was processed.
    std::string Expand(const std::string& text, QnExpanderStd::Result* result = nullptr)
    {
        std::string out = "";
        const QnExpanderStd::Result r = expander.Expand(text, out);
        if (result) *result = r;
        return out;
    }

    QnExpanderStd expander;
};

TEST_F(ExpanderTest, ReferencesAndModifiers)
{
    // In a range "a-b" the first number is a start counted from 0 and the second a length: "1-2"
    // of 2748 gives "74". A trailing ~ keeps the rest instead, here "28". The order in which
    // modifiers are written does not matter: both "2x" and "x,2" cut to "27" first and then
    // convert it to 1B. Likewise "/B/x,u" finds its B because the capitals are made before the
    // replacement. An undefined name gives empty text and still counts as clean.
    const std::pair<std::string, std::string> cases[] = {
        {"$(addr)", "2748"},
        {"$(ADDR)", "2748"},
        {"$(AdDr)", "2748"},
        {"$(addr:x)", "ABC"},
        {"$(addr:2)", "27"},
        {"$(addr:1-2)", "74"},
        {"$(addr:-1)", "8"},
        {"$(addr:1~)", "748"},
        {"$(addr:#)", "4"},
        {"$(name:u)", "ABCABC"},
        {"$(name:/b/X)", "aXcaXc"},
        {"$$(addr)", "$$(addr)"},
        {"$(none:#)", ""},
        {"$(none)", ""},
        {"$(none:x,u)", ""},
        // ranges, clipped to the value
        {"$(addr:1-)", "748"},
        {"$(addr:-)", "2748"},
        {"$(addr:~)", ""},
        {"$(addr:1-2~)", "28"},
        {"$(addr:-1~)", "274"},
        {"$(addr:10)", "2748"},
        {"$(addr:10-2)", ""},
        {"$(addr:10-2~)", "2748"},
        {"$(addr:-10)", "2748"},
        {"$(addr:0)", ""},
        {"$(addr:99999999999999999999999)", "2748"},
        {"$(addr:0-0~)", "2748"},
        // number conversions, in the fixed order range - number - case - replace
        {"$(hex:d)", "2748"},
        {"$(addr:2x)", "1B"},
        {"$(addr:x,2)", "1B"},
        {"$(long:#)", "12"},
        {"$(long:#,x)", "C"},
        {"$(long:x#)", "C"},
        {"$(long:2#)", "2"},
        {"$(based:x)", "A"},
        {"$(mixed:d)", "2748"},
        {"$(name:d)", "11258556"},
        {"$(unicode:x)", "0"},
        // case and replacement
        {"$(mixed:u)", "ABC"},
        {"$(mixed:l)", "abc"},
        {"$(name:l,u)", "abcabc"},
        {"$(name:/B/x,u)", "AxCAxC"},
        {"$(name:/b/)", "acac"},
        {"$(name://X)", "abcabc"},
        {"$(name:/a/1,/c/3)", "1b31b3"},
        {"$(name:?|b|YY|)", "aYYcaYYc"},
        {"$(name:?|b|YY|,u)", "ABCABC"},
        {"$(name:?,b,/,)", "a/ca/c"},
        {"$(name:/bc/(x))", "a(xa(x)"},
        {"$(name:?|c||)", "abab"},
        // characters, not bytes
        {"$(unicode:2)", "h\xC3\xA9"},
        {"$(unicode:#)", "5"},
        {"$(unicode:u)", "H\xC3\xA9LLO"},
        {"$(unicode:-4~)", "h"},
        // text around references
        {"a$(addr)b$(name:3)c", "a2748babcc"},
        {"", ""},
        {"plain", "plain"},
        {"$$", "$$"},
        {"$$$(addr)", "$$2748"},
        {"\xC3\xA9$(addr)",
         "\xC3\xA9"
         "2748"},
    };
    for (const auto& [text, expected] : cases) {
        QnExpanderStd::Result result;
        EXPECT_EQ(Expand(text, &result), expected) << text;
        EXPECT_TRUE(result.clean) << text;
    }
}

TEST_F(ExpanderTest, MalformedReferencesStopTheScan)
{
    struct Case {
        std::string text;
        std::string output;
        std::size_t stop;
    };
    // Positions count characters from the start of the text, so the two-byte letter in the last
    // case counts as one. A "$" that opens no reference stops at the "$" itself, and an unfinished
    // reference stops at the end of the text. Nothing of the broken reference reaches the output.
    // Modifiers are case-sensitive, so "X" is refused although names may be in any case.
    const Case cases[] = {
        {"cost $5", "cost ", 5},
        {"cost $", "cost ", 5},
        {"$(", "", 2},
        {"a$(addr", "a", 7},
        {"$(addr:", "", 7},
        {"$(addr:z)", "", 7},
        {"$(addr:X)", "", 7},
        {"x$(a-b)", "x", 4},
        {"$(:x)", "", 2},
        {"$( addr)", "", 2},
        {"$(addr)$(name:/b", "2748", 16},
        {"$(name:/b/X", "", 11},
        {"$(name:?|b|X", "", 12},
        {"$(name:?", "", 8},
        {"\xC3\xA9$x", "\xC3\xA9", 1},
    };
    for (const Case& c : cases) {
        QnExpanderStd::Result result;
        EXPECT_EQ(Expand(c.text, &result), c.output) << c.text;
        EXPECT_FALSE(result.clean) << c.text;
        EXPECT_EQ(result.stopPosition, c.stop) << c.text;
    }
}

TEST_F(ExpanderTest, ExpandFlagExpandsOnceAndSelfReferenceStays)
{
    // A name met again during its own expansion gives its stored text unexpanded, which ends the
    // recursion. For "a" the inner $(a) becomes "$(a)x", and the definition's own "x" follows it.
    expander.Define("a", "$(a)x", true);
    EXPECT_EQ(Expand("$(a)"), "$(a)xx");
    expander.Define("b", "[$(c)]", true);
    expander.Define("c", "$(b)", true);
    // Expanding b expands c, which refers back to b; that inner b is inserted as stored, "[$(c)]",
    // inside the outer brackets.
    EXPECT_EQ(Expand("$(b)"), "[[$(c)]]");
    EXPECT_EQ(Expand("$(c)"), "[$(b)]");
    // The stored text is expanded to "ABC" first, and the modifier of the outer reference then
    // works on that result.
    expander.Define("inner", "$(addr:x)", true);
    EXPECT_EQ(Expand("$(inner:l)"), "abc");
    expander.Define("literal", "$(addr)");
    EXPECT_EQ(Expand("$(literal)"), "$(addr)");
    EXPECT_EQ(expander.Lookup("INNER"), "ABC");
    EXPECT_EQ(expander.Lookup("literal"), "$(addr)");
    EXPECT_EQ(expander.Lookup("missing"), "");
}

TEST_F(ExpanderTest, DefineReplacesAndCopiesKeepFlags)
{
    expander.Define("ADDR", "1", false);
    EXPECT_EQ(Expand("$(addr)"), "1");
    expander.Define("e", "$(addr)", true);

    QnExpanderStd copy;
    copy.Define("own", "mine");
    // Copies from `expander` into `copy`, adding to what is there. Afterwards the two are
    // independent: "e" keeps its expand flag in the copy but resolves to the old "addr", which is
    // 1.
    expander.CopyDefinitions(copy);
    expander.Define("addr", "2");
    EXPECT_EQ(copy.Lookup("e"), "1");
    EXPECT_EQ(copy.Lookup("own"), "mine");
    EXPECT_EQ(expander.Lookup("e"), "2");
    EXPECT_EQ(expander.Lookup("own"), "");
}

TEST(QnExpanderNumbers, ReadNumberUsesTheUnderscoreBaseRule)
{
    using E = QnExpander<char32_t, std::u32string>;
    // A decimal prefix before the underscore overrides the base passed in, so "2_1010" is 10 even
    // when 16 is given. Bases 0 and 1 give 0, blanks and commas are skipped, and reading stops at
    // a character that is no digit of the base. "36_zZ" is 35 * 36 + 35 = 1295.
    const std::tuple<std::u32string, uint64_t, uint64_t> cases[] = {
        {U"2_1010", 10, 10},        {U"2_1010", 16, 10},  {U"16_FF", 10, 255}, {U"16_ff", 10, 255},
        {U"12ab", 10, 12},          {U"ff", 10, 0},       {U"", 10, 0},        {U"1_111", 10, 0},
        {U"0_123", 10, 0},          {U"36_zZ", 10, 1295}, {U"1 2,3", 10, 123}, {U"0x1F", 16, 31},
        {U"99_98", 10, 9 * 99 + 8},
    };
    for (const auto& [text, base, value] : cases) {
        EXPECT_EQ(E::ReadNumber(text, base), value);
    }
    EXPECT_EQ(E::WriteNumber(0, 10), U"0");
    EXPECT_EQ(E::WriteNumber(2748, 16), U"ABC");
    EXPECT_EQ(E::WriteNumber(UINT64_MAX, 10), U"18446744073709551615");
}

}  // namespace
