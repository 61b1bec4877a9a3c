#include "ApplicationProfile.h"

#include <cerrno>
#include <cstdlib>

#include "scripts/ProfileStringReader.h"

namespace {

// Room for a binary value of 1024 bytes written with an escape for every byte.
constexpr std::size_t kValueBuffer = 8192;

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string ApplicationProfile::Path()
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string folder;
    if (config && *config) {
        folder = config;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        folder = std::string(home) + "/.config";
    } else {
        return {};
    }
    return folder + "/QuennelTek/Corvane.ini";
}

std::string ApplicationProfile::ReadString(const std::string& section, const std::string& key,
                                           const std::string& fallback)
{
    const std::string value = ProfileStringReader::Read(Path(), section, key, kValueBuffer);
    return value.empty() ? fallback : value;
}

std::int64_t ApplicationProfile::ReadInt(const std::string& section, const std::string& key,
                                         std::int64_t fallback)
{
    const std::string text = ReadString(section, key);
    if (text.empty()) {
        return fallback;
    }
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* begin = text.c_str() + (hex ? 2 : 0);
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(begin, &end, hex ? 16 : 10);
    if (errno != 0 || end == begin || *end != '\0') {
        return fallback;
    }
    return value;
}

std::optional<std::vector<std::uint8_t>> ApplicationProfile::ReadBinary(const std::string& section,
                                                                        const std::string& key,
                                                                        std::size_t limit)
{
    const std::string text = ReadString(section, key);
    if (text.empty()) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes = DecodeBinary(text);
    if (bytes.size() > limit) {
        bytes.resize(limit);
    }
    return bytes;
}

std::vector<std::uint8_t> ApplicationProfile::DecodeBinary(const std::string& text)
{
    std::string_view body = text;
    constexpr std::string_view kPrefix = "@ByteArray(";
    if (body.starts_with(kPrefix) && body.ends_with(')')) {
        body = body.substr(kPrefix.size(), body.size() - kPrefix.size() - 1);
    }
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < body.size(); ++i) {
        if (body[i] != '\\' || i + 1 == body.size()) {
            bytes.push_back(static_cast<std::uint8_t>(body[i]));
            continue;
        }
        const char escape = body[++i];
        if (escape == 'x') {
            int value = 0;
            int digits = 0;
            while (digits < 2 && i + 1 < body.size() && HexDigit(body[i + 1]) >= 0) {
                value = value * 16 + HexDigit(body[++i]);
                ++digits;
            }
            bytes.push_back(static_cast<std::uint8_t>(value));
        } else if (escape >= '0' && escape <= '7') {
            int value = escape - '0';
            for (int digits = 1; digits < 3 && i + 1 < body.size() && body[i + 1] >= '0' &&
                                 body[i + 1] <= '7';
                 ++digits) {
                value = value * 8 + (body[++i] - '0');
            }
            bytes.push_back(static_cast<std::uint8_t>(value));
        } else {
            const std::string_view from = "abfnrtv";
            const char to[] = {'\a', '\b', '\f', '\n', '\r', '\t', '\v'};
            const std::size_t at = from.find(escape);
            bytes.push_back(static_cast<std::uint8_t>(at == std::string_view::npos ? escape : to[at]));
        }
    }
    return bytes;
}
