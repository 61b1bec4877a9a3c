#pragma once

#include <string>
#include <string_view>

// Case folding of the ASCII letters only, independent of the C locale: the names that the
// chip tables, markup files, profile files and macros compare without regard to case.
class AsciiCase {
public:
    static constexpr char Lower(char c)
    {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    static constexpr char Upper(char c)
    {
        return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    static std::string Lower(std::string_view text);
    static bool Equal(std::string_view a, std::string_view b);
};
