#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Conversions between UTF-8 text and code points. Malformed input (stray or truncated
// sequences, overlong forms, surrogates, values above U+10FFFF) decodes to U+FFFD, so
// every text that leaves these functions is valid UTF-8.
class Utf8 {
public:
    static constexpr char32_t kReplacement = 0xFFFD;

    static std::u32string Decode(std::string_view text);
    static std::string Encode(std::u32string_view text);

    // Appends one code point; one that is no Unicode scalar value appends U+FFFD.
    static void Append(std::string& out, char32_t codePoint);

    // True for a Unicode scalar value (not a surrogate, at most U+10FFFF).
    static bool IsScalar(char32_t codePoint);

    // `text` with every malformed sequence replaced by U+FFFD.
    static std::string Sanitize(std::string_view text);

    // The first `count` code points of valid UTF-8 text (all of it when shorter).
    static std::string_view Prefix(std::string_view text, std::size_t count);
};
