/*
 * Loads the whole file into memory, then walks it line by line through string views, tracking
 * whether the wanted section is open, and returns at the first matching key. The views point into
 * the local stream's buffer, so only the final value is copied out. A missing file, section or key
 * gives an empty text.
 */
#include "scripts/ProfileStringReader.h"

#include <fstream>
#include <sstream>

#include "scripts/AsciiCase.h"
#include "scripts/Utf8.h"

namespace {

std::string_view Trim(std::string_view text)
{
    // Files are read in binary mode, so CRLF lines still end in '\r' here.
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

std::string_view Unquote(std::string_view value)
{
    // The size check keeps a lone quote character as it is.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

}  // namespace

std::string ProfileStringReader::Read(const std::string& path, std::string_view section,
                                      std::string_view key, std::size_t bufferSize)
{
    std::ifstream file(path, std::ios::binary);
    if (!file || bufferSize == 0) {
        return {};
    }
    std::ostringstream content;
    content << file.rdbuf();
    std::string_view text = content.view();
    // A leading byte order mark would hide a '[' on the first line.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        text.remove_prefix(3);
    }
    bool inSection = false;
    bool sectionSeen = false;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = Trim(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.empty() || line.front() == ';') {
            continue;
        }
        if (line.front() == '[') {
            if (sectionSeen) {
                break;  // only the first section of that name counts
            }
            // For "[ab]" the ']' is at 3, so two characters are taken; without ']' the length is
            // clamped to the line's end.
            const std::string_view name = Trim(line.substr(1, line.find(']') - 1));
            inSection = sectionSeen = AsciiCase::Equal(name, section);
            continue;
        }
        const std::size_t equals = line.find('=');
        if (!inSection || equals == std::string_view::npos ||
            !AsciiCase::Equal(Trim(line.substr(0, equals)), key)) {
            continue;
        }
        // Trimming precedes unquoting, so blanks inside quotes survive.
        const std::string value = Utf8::Sanitize(Unquote(Trim(line.substr(equals + 1))));
        return std::string(Utf8::Prefix(value, bufferSize - 1));
    }
    return {};
}
