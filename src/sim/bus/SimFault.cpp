/*
 * Parses the value of the fault= key into fault records, in the order written. ParseList cuts the
 * text at '+', ParseOne splits each piece into kind, message number and optional value, and
 * ParseCount reads both numbers. "delay@3:250+drop@5" gives a Delay for message 3 with value 250,
 * then a Drop for message 5 whose value stays -1.
 */
#include "sim/bus/SimFault.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace {

long long ParseCount(const std::string& text, const std::string& fault)
{
    // Decimal, or hexadecimal after 0x as byte values are written elsewhere.
    const bool hex = text.starts_with("0x") || text.starts_with("0X");
    const std::string digits = hex ? text.substr(2) : text;
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(digits.c_str(), &end, hex ? 16 : 10);
    // strtoll would skip leading blanks and take a sign, so the first character must be a digit: "
    // 5", "+5" and "-5" are rejected. A hex letter in a decimal number passes this test but then
    // stops strtoll early and fails on *end.
    if (digits.empty() || !std::isxdigit(static_cast<unsigned char>(digits[0])) || *end != '\0' ||
        errno != 0 || value < 0) {
        throw std::invalid_argument("--simulate: \"" + text + "\" in fault \"" + fault +
                                    "\" is not a number (decimal, or hexadecimal after 0x)");
    }
    return value;
}

SimFault ParseOne(const std::string& text)
{
    const auto at = text.find('@');
    if (at == std::string::npos) {
        throw std::invalid_argument("--simulate: fault \"" + text + "\" lacks @MESSAGE");
    }
    const std::string kind = text.substr(0, at);
    std::string rest = text.substr(at + 1);
    SimFault fault;
    if (kind == "drop") {
        fault.kind = SimFault::Kind::Drop;
    } else if (kind == "delay") {
        fault.kind = SimFault::Kind::Delay;
    } else if (kind == "truncate") {
        fault.kind = SimFault::Kind::Truncate;
    } else if (kind == "corrupt") {
        fault.kind = SimFault::Kind::Corrupt;
    } else if (kind == "remove") {
        fault.kind = SimFault::Kind::Remove;
    } else {
        throw std::invalid_argument("--simulate: unknown fault \"" + kind +
                                    "\" (drop, delay, truncate, corrupt, remove)");
    }
    // The value is cut off first, so that rest holds only the message number: "3:250" leaves "3".
    if (const auto colon = rest.find(':'); colon != std::string::npos) {
        fault.value = ParseCount(rest.substr(colon + 1), text);
        rest.resize(colon);
    }
    fault.message = ParseCount(rest, text);
    if (fault.message == 0) {
        throw std::invalid_argument("--simulate: fault \"" + text + "\": messages count from 1");
    }
    // ParseCount returns no negative number, so a value below 0 means that none was given. Corrupt
    // is in neither check below, as its value is optional.
    const bool needsValue =
        fault.kind == SimFault::Kind::Delay || fault.kind == SimFault::Kind::Truncate;
    if (needsValue && fault.value < 0) {
        throw std::invalid_argument("--simulate: fault \"" + text + "\" needs :VALUE");
    }
    if (!needsValue && fault.kind != SimFault::Kind::Corrupt && fault.value >= 0) {
        throw std::invalid_argument("--simulate: fault \"" + text + "\" takes no :VALUE");
    }
    return fault;
}

}  // namespace

std::vector<SimFault> SimFault::ParseList(const std::string& text)
{
    std::vector<SimFault> faults;
    std::string::size_type start = 0;
    // The bound includes text.size(), so a trailing '+' or an empty text still yields one empty
    // piece, which ParseOne rejects for lacking '@'.
    while (start <= text.size()) {
        const auto end = text.find('+', start);
        faults.push_back(ParseOne(
            text.substr(start, end == std::string::npos ? std::string::npos : end - start)));
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return faults;
}
