/*
 * Turns the text given to --simulate into board descriptions and hands their values out key by
 * key. ParseList cuts the list at semicolons and Parse cuts each piece at commas: the first field
 * is the name, the others are key=value pairs. Taking a value marks its key as used, so UnusedKeys
 * tells something only after the board's builder has taken every key it understands. Malformed
 * text ends in std::invalid_argument quoting the piece at fault.
 */
#include "sim/SimBoardSpec.h"

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace {

// Empty pieces are kept and the result has at least one element, so Parse may call front() on it:
// "a;;b" gives "a", "" and "b", and "" gives one empty piece.
std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    while (true) {
        const auto end = text.find(separator, start);
        parts.push_back(
            text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) {
            return parts;
        }
        start = end + 1;
    }
}

std::string Trim(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

}  // namespace

std::vector<SimBoardSpec> SimBoardSpec::ParseList(const std::string& specs)
{
    std::vector<SimBoardSpec> boards;
    for (const std::string& part : Split(specs, ';')) {
        // Blank pieces are skipped, so a trailing semicolon is harmless.
        if (!Trim(part).empty()) {
            boards.push_back(Parse(part));
        }
    }
    if (boards.empty()) {
        throw std::invalid_argument("--simulate: no board named in \"" + specs + "\"");
    }
    return boards;
}

SimBoardSpec SimBoardSpec::Parse(const std::string& text)
{
    SimBoardSpec spec;
    spec.text_ = Trim(text);
    const auto fields = Split(spec.text_, ',');
    spec.name_ = Trim(fields.front());
    if (spec.name_.empty()) {
        throw std::invalid_argument("--simulate: board without a name in \"" + spec.text_ + "\"");
    }
    for (std::size_t i = 1; i < fields.size(); ++i) {
        const std::string field = Trim(fields[i]);
        const auto equals = field.find('=');
        // An empty field, as in "x,,k=1", has no equals sign and is refused here too.
        if (equals == std::string::npos || equals == 0) {
            throw std::invalid_argument("--simulate: \"" + field + "\" in \"" + spec.text_ +
                                        "\" is not key=value");
        }
        const std::string key = Trim(field.substr(0, equals));
        if (spec.values_.contains(key)) {
            throw std::invalid_argument("--simulate: key \"" + key + "\" given twice in \"" +
                                        spec.text_ + "\"");
        }
        // Only the first equals sign separates: "k=a=b" stores "a=b" under k. The value may be
        // empty.
        spec.values_[key] = Trim(field.substr(equals + 1));
        spec.used_[key] = false;
    }
    return spec;
}

std::optional<std::string> SimBoardSpec::Take(const std::string& key)
{
    const auto it = values_.find(key);
    if (it == values_.end()) {
        return std::nullopt;
    }
    used_[key] = true;
    return it->second;
}

std::optional<long long> SimBoardSpec::TakeNumber(const std::string& key)
{
    const auto value = Take(key);
    if (!value) {
        return std::nullopt;
    }
    errno = 0;
    char* end = nullptr;
    // Base 0 lets the prefix choose: "0x10" is 16 and "010" is octal 8. strtoll reports overflow
    // through errno and does not reset it, hence the clearing above.
    const long long number = std::strtoll(value->c_str(), &end, 0);
    // An empty value needs its own test, because strtoll then stops at the terminator just as
    // after a good number.
    if (value->empty() || *end != '\0' || errno != 0) {
        throw std::invalid_argument("--simulate: " + key + "=" + *value + " in \"" + text_ +
                                    "\" is not a number");
    }
    return number;
}

std::vector<std::string> SimBoardSpec::UnusedKeys() const
{
    std::vector<std::string> unused;
    for (const auto& [key, used] : used_) {
        if (!used) {
            unused.push_back(key);
        }
    }
    return unused;
}
