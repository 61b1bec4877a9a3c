#pragma once

#include <string>
#include <string_view>
#include <vector>

// Finds the name a mistyped one most likely meant: the candidate with the fewest single-character
// edits (insert, delete, replace, letter case counted as half an edit), when that is close enough
// to be a typing slip (at most a third of the longer name, and at least one edit allowed).
class ClosestName {
public:
    // The closest candidate, or empty when none is close enough.
    static std::string Find(std::string_view typed, const std::vector<std::string>& candidates);

    // Edits between `a` and `b`, in half edits (a change of letter case only is 1, any other 2).
    static int HalfEdits(std::string_view a, std::string_view b);
};
