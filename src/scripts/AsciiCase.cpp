/*
 * Folds and compares strings byte by byte through the one-character Lower, so bytes outside A-Z
 * stay unchanged and must match exactly.
 */
#include "scripts/AsciiCase.h"

std::string AsciiCase::Lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        c = Lower(c);
    }
    return out;
}

bool AsciiCase::Equal(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i])) {
            return false;
        }
    }
    return true;
}
