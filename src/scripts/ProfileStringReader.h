#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Reads one value from an INI-style profile file ("[section]" lines and "key=value"
// lines), with the rules of the classic private-profile call: section and key match without
// regard to case, the first matching section and key count, the value is trimmed of spaces
// and tabs and of one pair of enclosing quotes, and it is cut to fit a buffer of
// `bufferSize` characters (at most bufferSize - 1 characters are kept). Commas, backslashes
// and everything else in the value stay as written. Lines starting with ';' are comments.
class ProfileStringReader {
public:
    // The value, or an empty text when nothing is read (no file, section, key or value).
    static std::string Read(const std::string& path, std::string_view section, std::string_view key,
                            std::size_t bufferSize);
};
