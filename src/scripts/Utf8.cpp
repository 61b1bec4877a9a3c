/*
 * Converts between UTF-8 bytes and code points and repairs malformed text. Decode and Sanitize
 * both step through the input with DecodeOne, so they agree on where a bad sequence ends. Encode
 * and Sanitize write through Append, which replaces values that cannot be encoded. No function
 * keeps state between calls.
 */
#include "scripts/Utf8.h"

namespace {

// Decodes the sequence at `pos`, advancing `pos` past it (one byte for a malformed start).
char32_t DecodeOne(std::string_view text, std::size_t& pos)
{
    // The caller must ensure that `pos` is inside `text`; at least one byte is consumed, so the
    // callers' loops end.
    const auto lead = static_cast<unsigned char>(text[pos++]);
    if (lead < 0x80) {
        return lead;
    }
    int extra = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    // C0 and C1 could begin only overlong forms, and F5 and above only values past U+10FFFF, so
    // they fall to the last branch along with stray continuation bytes.
    if (lead >= 0xC2 && lead <= 0xDF) {
        extra = 1;
        value = lead & 0x1F;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2;
        value = lead & 0x0F;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3;
        value = lead & 0x07;
        minimum = 0x10000;
    } else {
        return Utf8::kReplacement;
    }
    std::size_t next = pos;
    for (int i = 0; i < extra; ++i, ++next) {
        if (next >= text.size() || (static_cast<unsigned char>(text[next]) & 0xC0) != 0x80) {
            pos = next;  // truncated: one replacement, resuming at the byte that broke it
            return Utf8::kReplacement;
        }
        value = (value << 6) | (static_cast<unsigned char>(text[next]) & 0x3F);
    }
    pos = next;
    // Catches what the lead byte alone cannot: E0 80 80 gives 0, below 0x800, and ED A0 80 gives
    // the surrogate D800. The whole sequence becomes one replacement.
    if (value < minimum || !Utf8::IsScalar(value)) {
        return Utf8::kReplacement;
    }
    return value;
}

}  // namespace

bool Utf8::IsScalar(char32_t codePoint)
{
    return codePoint <= 0x10FFFF && (codePoint < 0xD800 || codePoint > 0xDFFF);
}

std::u32string Utf8::Decode(std::string_view text)
{
    std::u32string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        out.push_back(DecodeOne(text, pos));
    }
    return out;
}

void Utf8::Append(std::string& out, char32_t codePoint)
{
    if (!IsScalar(codePoint)) {
        codePoint = kReplacement;
    }
    if (codePoint < 0x80) {
        out.push_back(static_cast<char>(codePoint));
    } else if (codePoint < 0x800) {
        // For U+00E9 the upper bits are 3 and the lower six 0x29, giving C3 A9.
        out.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else if (codePoint < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
}

std::string Utf8::Encode(std::u32string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char32_t c : text) {
        Append(out, c);
    }
    return out;
}

std::string Utf8::Sanitize(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        const char32_t c = DecodeOne(text, pos);
        // Well-formed sequences are copied byte for byte. In E2 28 only the E2 is replaced; the 28
        // is read next as a character.
        if (c == kReplacement && text.substr(start, pos - start) != "\xEF\xBF\xBD") {
            Append(out, c);
        } else {
            out.append(text.substr(start, pos - start));
        }
    }
    return out;
}

std::string_view Utf8::Prefix(std::string_view text, std::size_t count)
{
    std::size_t pos = 0;
    for (std::size_t seen = 0; pos < text.size(); ++pos) {
        // Only bytes that begin a character are counted, and the stop comes at the start of the
        // next one, so no character is split: one character of C3 A9 61 gives two bytes.
        if ((static_cast<unsigned char>(text[pos]) & 0xC0) != 0x80) {
            if (seen == count) {
                break;
            }
            ++seen;
        }
    }
    return text.substr(0, pos);
}
