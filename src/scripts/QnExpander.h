#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

// The macro expansion routine over any character and string type: every reference
// "$(name)" or "$(name:modifiers)" in a text is replaced by the text that Lookup gives for
// the name, cut, converted or rewritten by the modifiers. Character positions and lengths
// count characters of the string type.
template <typename Char, typename String>
class QnExpander {
public:
    struct Result {
        std::size_t stopPosition = 0;  // where scanning stopped (the text's length when clean)
        bool clean = true;             // false when a malformed reference stopped the scan
    };

    virtual ~QnExpander() = default;

    // The text a reference to `name` is replaced by; empty for an unknown name.
    virtual String Lookup(const String& name) = 0;

    // Appends `text` with every reference replaced to `output`.
    Result Expand(const String& text, String& output);

    // Reads a number: digits and letters (A = 10 ... Z = 35, either case) count when below
    // the base, other characters are skipped, and '_' makes the number read so far the new
    // base and starts again ("2_1010" is ten). Arithmetic wraps at 64 bits.
    static uint64_t ReadNumber(const String& text, uint64_t base);
    // The number in base 10 or 16 (upper-case digits, no prefix).
    static String WriteNumber(uint64_t value, unsigned base);

    static constexpr Char Lower(Char c) { return c >= 'A' && c <= 'Z' ? Char(c - 'A' + 'a') : c; }
    static constexpr Char Upper(Char c) { return c >= 'a' && c <= 'z' ? Char(c - 'a' + 'A') : c; }

private:
    static constexpr std::size_t kAll = std::numeric_limits<std::size_t>::max();

    struct Modifiers {
        bool range = false;
        std::size_t start = 0;     // first selected position
        std::size_t count = kAll;  // selected characters from start
        bool fromEnd = false;      // "-M": the last `count` characters
        bool invert = false;
        bool hex = false;
        bool decimal = false;
        bool length = false;
        bool upper = false;
        bool lower = false;
        std::vector<std::pair<String, String>> replacements;
    };

    static constexpr bool IsDigit(Char c) { return c >= '0' && c <= '9'; }
    static constexpr bool IsNameChar(Char c)
    {
        return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    }

    // Parses the modifiers after ':' up to and including ')'; false with `pos` on the
    // character that no modifier accepts (or the end of the text).
    static bool ParseModifiers(const String& text, std::size_t& pos, Modifiers& modifiers);
    static std::size_t ReadCount(const String& text, std::size_t& pos);
    static void Apply(const Modifiers& modifiers, String& value);
};

template <typename Char, typename String>
typename QnExpander<Char, String>::Result QnExpander<Char, String>::Expand(const String& text,
                                                                           String& output)
{
    const std::size_t size = text.size();
    std::size_t pos = 0;
    while (pos < size) {
        if (text[pos] != '$') {
            output.push_back(text[pos++]);
            continue;
        }
        if (pos + 1 < size && text[pos + 1] == '$') {
            output.push_back('$');
            output.push_back('$');
            pos += 2;
            continue;
        }
        if (pos + 1 >= size || text[pos + 1] != '(') {
            return {pos, false};
        }
        std::size_t scan = pos + 2;
        String name;
        while (scan < size && IsNameChar(text[scan])) {
            name.push_back(Lower(text[scan++]));
        }
        if (name.empty()) {
            return {scan, false};
        }
        Modifiers modifiers;
        if (scan < size && text[scan] == ')') {
            ++scan;
        } else if (scan < size && text[scan] == ':') {
            ++scan;
            if (!ParseModifiers(text, scan, modifiers)) {
                return {scan, false};
            }
        } else {
            return {scan, false};
        }
        String value = Lookup(name);
        if (!value.empty()) {
            Apply(modifiers, value);
        }
        output += value;
        pos = scan;
    }
    return {size, true};
}

template <typename Char, typename String>
bool QnExpander<Char, String>::ParseModifiers(const String& text, std::size_t& pos, Modifiers& m)
{
    const std::size_t size = text.size();
    while (pos < size) {
        const Char c = text[pos];
        if (c == ')') {
            ++pos;
            return true;
        }
        if (c == ',') {
            ++pos;
        } else if (IsDigit(c)) {
            m.range = true;
            m.fromEnd = false;
            const std::size_t first = ReadCount(text, pos);
            if (pos < size && text[pos] == '-') {
                ++pos;
                m.start = first;
                m.count = pos < size && IsDigit(text[pos]) ? ReadCount(text, pos) : kAll;
            } else {
                m.start = 0;
                m.count = first;
            }
        } else if (c == '-') {
            ++pos;
            m.range = true;
            m.start = 0;
            m.fromEnd = pos < size && IsDigit(text[pos]);
            m.count = m.fromEnd ? ReadCount(text, pos) : kAll;
        } else if (c == '~') {
            m.invert = true;
            ++pos;
        } else if (bool* flag = c == 'x'   ? &m.hex
                                : c == 'd' ? &m.decimal
                                : c == '#' ? &m.length
                                : c == 'u' ? &m.upper
                                : c == 'l' ? &m.lower
                                           : nullptr) {
            *flag = true;
            ++pos;
        } else if (c == '/' || c == '?') {
            // "/old/new" runs to the next ',' or ')'; "?d" takes d as the delimiter: the
            // pattern runs to the next d, the replacement to the d after it (consumed).
            Char delimiter = '/';
            if (c == '?') {
                if (++pos >= size) {
                    return false;
                }
                delimiter = text[pos];
            }
            ++pos;
            const std::size_t patternEnd = text.find(delimiter, pos);
            if (patternEnd == String::npos) {
                pos = size;
                return false;
            }
            String pattern = text.substr(pos, patternEnd - pos);
            pos = patternEnd + 1;
            std::size_t replacementEnd = pos;
            if (c == '/') {
                while (replacementEnd < size && text[replacementEnd] != ',' &&
                       text[replacementEnd] != ')') {
                    ++replacementEnd;
                }
            } else {
                replacementEnd = text.find(delimiter, pos);
            }
            if (replacementEnd == String::npos || replacementEnd >= size) {
                pos = size;
                return false;
            }
            m.replacements.emplace_back(std::move(pattern), text.substr(pos, replacementEnd - pos));
            pos = c == '/' ? replacementEnd : replacementEnd + 1;
        } else {
            return false;
        }
    }
    return false;
}

template <typename Char, typename String>
std::size_t QnExpander<Char, String>::ReadCount(const String& text, std::size_t& pos)
{
    std::size_t value = 0;
    for (; pos < text.size() && IsDigit(text[pos]); ++pos) {
        const auto digit = static_cast<std::size_t>(text[pos] - '0');
        value = value > (kAll - digit) / 10 ? kAll : value * 10 + digit;  // saturates
    }
    return value;
}

template <typename Char, typename String>
void QnExpander<Char, String>::Apply(const Modifiers& m, String& value)
{
    if (m.range || m.invert) {
        const std::size_t size = value.size();
        std::size_t begin = m.fromEnd ? size - std::min(m.count, size) : std::min(m.start, size);
        std::size_t end = m.fromEnd ? size : begin + std::min(m.count, size - begin);
        value = m.invert ? value.substr(0, begin) + value.substr(end)
                         : value.substr(begin, end - begin);
    }
    if (m.length) {
        value = WriteNumber(value.size(), m.hex ? 16 : 10);
    } else {
        if (m.hex) {
            value = WriteNumber(ReadNumber(value, 10), 16);
        }
        if (m.decimal) {
            value = WriteNumber(ReadNumber(value, 16), 10);
        }
    }
    if (m.upper) {
        for (Char& c : value) c = Upper(c);
    }
    if (m.lower) {
        for (Char& c : value) c = Lower(c);
    }
    for (const auto& [pattern, replacement] : m.replacements) {
        if (pattern.empty()) {
            continue;  // an empty pattern would match everywhere, for ever
        }
        String out;
        std::size_t from = 0;
        for (std::size_t at = value.find(pattern); at != String::npos;
             at = value.find(pattern, from)) {
            out += value.substr(from, at - from);
            out += replacement;
            from = at + pattern.size();
        }
        out += value.substr(from);
        value = std::move(out);
    }
}

template <typename Char, typename String>
uint64_t QnExpander<Char, String>::ReadNumber(const String& text, uint64_t base)
{
    uint64_t value = 0;
    for (const Char c : text) {
        if (c == '_') {
            base = value;
            value = 0;
            continue;
        }
        uint64_t digit = 0;
        if (IsDigit(c)) {
            digit = static_cast<uint64_t>(c - '0');
        } else if (Upper(c) >= 'A' && Upper(c) <= 'Z') {
            digit = static_cast<uint64_t>(Upper(c) - 'A') + 10;
        } else {
            continue;
        }
        if (digit < base) {
            value = value * base + digit;
        }
    }
    return value;
}

template <typename Char, typename String>
String QnExpander<Char, String>::WriteNumber(uint64_t value, unsigned base)
{
    String digits;
    do {
        const auto digit = static_cast<unsigned>(value % base);
        digits.insert(digits.begin(),
                      static_cast<Char>(digit < 10 ? '0' + digit : 'A' + digit - 10));
        value /= base;
    } while (value != 0);
    return digits;
}
