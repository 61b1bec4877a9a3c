/*
 * Turns the text of --simulate into one options object per board and hands the values out by key.
 * The list is cut at ';', each board at ',', and the first field is the board's name. A parsed key
 * starts as unused and is marked when Take finds it, so UnusedKeys tells something useful only
 * after the board classes have taken theirs.
 */
#include "sim/bus/SimBoardOptions.h"

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace {

// Empty pieces are kept: "a;;b" gives three parts and an empty text gives one, so the result has
// at least one element and Parse can use front().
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

std::vector<SimBoardOptions> SimBoardOptions::ParseList(const std::string& list)
{
    std::vector<SimBoardOptions> boards;
    for (const std::string& part : Split(list, ';')) {
        // Blank parts are skipped, so "A;;B;" gives two boards.
        if (!Trim(part).empty()) {
            boards.push_back(Parse(part));
        }
    }
    if (boards.empty()) {
        throw std::invalid_argument("--simulate: no board named in \"" + list + "\"");
    }
    return boards;
}

SimBoardOptions SimBoardOptions::Parse(const std::string& text)
{
    SimBoardOptions options;
    options.text_ = Trim(text);
    const auto fields = Split(options.text_, ',');
    options.name_ = Trim(fields.front());
    if (options.name_.empty()) {
        throw std::invalid_argument("--simulate: board without a name in \"" + options.text_ +
                                    "\"");
    }
    for (std::size_t i = 1; i < fields.size(); ++i) {
        const std::string field = Trim(fields[i]);
        // Only the first '=' divides the field, so a value may itself contain '='. "key=" is
        // accepted with an empty value, "=x" is rejected.
        const auto equals = field.find('=');
        if (equals == std::string::npos || equals == 0) {
            throw std::invalid_argument("--simulate: \"" + field + "\" in \"" + options.text_ +
                                        "\" is not key=value");
        }
        const std::string key = Trim(field.substr(0, equals));
        if (options.values_.contains(key)) {
            throw std::invalid_argument("--simulate: key \"" + key + "\" given twice in \"" +
                                        options.text_ + "\"");
        }
        options.values_[key] = Trim(field.substr(equals + 1));
        options.used_[key] = false;
    }
    return options;
}

std::optional<std::string> SimBoardOptions::Take(const std::string& key)
{
    const auto it = values_.find(key);
    if (it == values_.end()) {
        return std::nullopt;
    }
    used_[key] = true;
    return it->second;
}

std::optional<long long> SimBoardOptions::TakeNumber(const std::string& key)
{
    const auto value = Take(key);
    if (!value) {
        return std::nullopt;
    }
    // strtoll sets errno on overflow but does not reset it on success, so an old error would
    // otherwise look like a new one.
    errno = 0;
    char* end = nullptr;
    const long long number = std::strtoll(value->c_str(), &end, 0);
    // Text after the digits, as in "12ms", leaves end before the terminator. The empty value needs
    // its own test, because strtoll returns 0 for it with end on the terminator.
    if (value->empty() || *end != '\0' || errno != 0) {
        throw std::invalid_argument("--simulate: " + key + "=" + *value + " in \"" + text_ +
                                    "\" is not a number");
    }
    return number;
}

std::vector<std::string> SimBoardOptions::UnusedKeys() const
{
    std::vector<std::string> unused;
    for (const auto& [key, used] : used_) {
        if (!used) {
            unused.push_back(key);
        }
    }
    return unused;
}
