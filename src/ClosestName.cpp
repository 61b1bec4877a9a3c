/*
 * Picks from a list the name nearest to a typed one, scoring each pair with an edit distance in
 * half edits.
 */
#include "ClosestName.h"

#include <algorithm>
#include <cctype>

int ClosestName::HalfEdits(std::string_view a, std::string_view b)
{
    // One row of the edit-distance table at a time.
    std::vector<int> previous(b.size() + 1);
    std::vector<int> current(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) {
        // Building the first j characters of `b` from nothing takes j inserts of two half edits.
        previous[j] = static_cast<int>(2 * j);
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        current[0] = static_cast<int>(2 * i);
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const unsigned char x = static_cast<unsigned char>(a[i - 1]);
            const unsigned char y = static_cast<unsigned char>(b[j - 1]);
            const int change = x == y ? 0 : std::tolower(x) == std::tolower(y) ? 1 : 2;
            current[j] = std::min({previous[j] + 2, current[j - 1] + 2, previous[j - 1] + change});
        }
        std::swap(previous, current);
    }
    // The swap leaves the finished row in `previous`; with an empty `a` it is still the first row.
    return previous[b.size()];
}

std::string ClosestName::Find(std::string_view typed, const std::vector<std::string>& candidates)
{
    std::string best;
    int bestEdits = 0;
    for (const std::string& candidate : candidates) {
        const int edits = HalfEdits(typed, candidate);
        // With a longer name of 6 characters 4 half edits pass, with one of 4 characters 2.
        const int allowed =
            2 * std::max<int>(1, static_cast<int>(std::max(typed.size(), candidate.size()) / 3));
        // On a tie the earlier candidate stays.
        if (edits <= allowed && (best.empty() || edits < bestEdits)) {
            best = candidate;
            bestEdits = edits;
        }
    }
    return best;
}
