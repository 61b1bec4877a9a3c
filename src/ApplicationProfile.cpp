/*
 * Reads and writes settings in an INI file, with a second file of defaults behind it. A lookup
 * goes from Location, which turns a section path and an entry into a group and a key, through
 * Stored, which parses the user's file and then the defaults, to the typed getters. Parsed values
 * stay in their escaped form, so Write can change one and hand the others back to Save without
 * decoding them. Nothing parsed is kept between calls. The functions at the end share one
 * process-wide profile behind a mutex.
 */
#include "ApplicationProfile.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "ProgramFolder.h"

namespace fs = std::filesystem;

namespace {

constexpr char kHex[] = "0123456789ABCDEF";
constexpr std::string_view kByteArray = "@ByteArray(";

// The ASCII ranges are spelled out so that the locale cannot change which characters a key keeps
// unescaped.
bool PlainKeyChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.';
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One part of a key path with its special characters as %XX.
std::string EscapeKeyPart(const std::string& part)
{
    std::string out;
    for (const char c : part) {
        if (PlainKeyChar(c)) {
            out += c;
        } else {
            // Made unsigned first: where char is signed, a byte such as 0xE9 would be negative and
            // the shift would index before the table. Here it gives %E9.
            const auto byte = static_cast<unsigned char>(c);
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        }
    }
    return out;
}

// Carriage returns count as blanks, so a file with CRLF line ends reads like one with plain line
// feeds. Text of blanks alone gives an empty string.
std::string Trim(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// Values with surrounding spaces or characters the INI syntax reads specially are quoted.
std::string EncodeValue(const std::string& value)
{
    // Parse trims what follows the equals sign, so outer blanks survive a round trip only inside
    // quotes.
    const bool quote = value != Trim(value) || value.find_first_of(";,\"\\=") != std::string::npos;
    std::string out;
    for (const char c : value) {
        if (c == '\\' || c == '"') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            // Parse reads line by line, so a raw line feed would cut the value in two.
            out += "\\n";
        } else {
            out += c;
        }
    }
    return quote ? '"' + out + '"' : out;
}

// A stored value as its text: quotes taken away, escapes replaced by what they stand for
// (\xHH, octal \ooo, \a \b \f \n \r \t \v, otherwise the escaped character itself).
std::string Unescape(std::string_view stored)
{
    std::string out;
    for (std::size_t i = 0; i < stored.size(); ++i) {
        const char c = stored[i];
        // A bare quote is dropped wherever it stands, not just at the ends. An escaped one never
        // gets here, because the backslash before it consumes it below.
        if (c == '"') {
            continue;
        }
        // A backslash that ends the text has nothing to escape and is kept as it is.
        if (c != '\\' || i + 1 == stored.size()) {
            out += c;
            continue;
        }
        const char escape = stored[++i];
        if (escape == 'x') {
            int value = 0;
            int digits = 0;
            // Takes two digits at most: \x41B gives the character 0x41 followed by a plain B. With
            // no digit at all the result is a zero byte.
            while (digits < 2 && i + 1 < stored.size() && HexDigit(stored[i + 1]) >= 0) {
                value = value * 16 + HexDigit(stored[++i]);
                ++digits;
            }
            out += static_cast<char>(value);
        } else if (escape >= '0' && escape <= '7') {
            int value = escape - '0';
            // The first digit is already in value, so at most two more follow: \101 gives 65. The
            // cast keeps the low eight bits, so \777 (511) becomes 0xFF.
            for (int digits = 1; digits < 3 && i + 1 < stored.size() && stored[i + 1] >= '0' &&
                                 stored[i + 1] <= '7';
                 ++digits) {
                value = value * 8 + (stored[++i] - '0');
            }
            out += static_cast<char>(value);
        } else {
            // The two tables pair up by position: n is at index 3 in both. A character not listed,
            // such as a quote or a backslash, stands for itself.
            const std::string_view from = "abfnrtv";
            const char to[] = {'\a', '\b', '\f', '\n', '\r', '\t', '\v'};
            const std::size_t at = from.find(escape);
            out += at == std::string_view::npos ? escape : to[at];
        }
    }
    return out;
}

// Both slashes separate, and empty parts are dropped, so leading, trailing or doubled separators
// make no difference.
std::vector<std::string> SplitPath(const std::string& path)
{
    std::vector<std::string> parts;
    std::string part;
    for (const char c : path) {
        if (c == '\\' || c == '/') {
            if (!part.empty()) {
                parts.push_back(part);
            }
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty()) {
        parts.push_back(part);
    }
    return parts;
}

}  // namespace

ApplicationProfile::ApplicationProfile() = default;

ApplicationProfile::ApplicationProfile(std::string path, std::string defaultsPath)
    : path_(std::move(path)), defaultsPath_(std::move(defaultsPath))
{
}

std::string ApplicationProfile::UserPath()
{
    std::string base;
    // A relative or empty XDG_CONFIG_HOME is passed over in favour of HOME. With neither usable
    // the path is empty, which Parse reads as no settings and Save answers with an exception.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/') {
        base = config;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        base = std::string(home) + "/.config";
    } else {
        return {};
    }
    return base + "/QuennelTek/Corvane.conf";
}

std::string ApplicationProfile::Path() const
{
    return path_.empty() ? UserPath() : path_;
}

std::string ApplicationProfile::DefaultsPath() const
{
    // The defaults in the program folder go only with the per-user file. A profile given its own
    // path uses just the defaults path passed with it, and an empty one means no defaults.
    return path_.empty() ? ProgramFolder + "DefaultProfile.ini" : defaultsPath_;
}

std::pair<std::string, std::string> ApplicationProfile::Location(const std::string& section,
                                                                 const std::string& entry)
{
    // The first part of the section becomes the INI group and the rest moves into the key: section
    // "A/B c" with entry "D" gives group A and key B%20c\D. An empty section leaves the group at
    // General.
    std::vector<std::string> parts = SplitPath(section);
    // Added whole, not split: a slash inside the entry name is escaped as %2F and does not start
    // another level.
    parts.push_back(entry);
    std::string group = "General";
    std::size_t first = 0;
    if (parts.size() > 1) {
        group = parts[0];
        first = 1;
    }
    std::string key;
    for (std::size_t i = first; i < parts.size(); ++i) {
        // Appended piece by piece: no temporary string (and no "\\" + string, whose insert
        // GCC 12 warns of with -Wrestrict at -O3 though the copy cannot overlap).
        if (i > first) {
            key += '\\';
        }
        key += EscapeKeyPart(parts[i]);
    }
    return {group, key};
}

std::vector<ApplicationProfile::Section> ApplicationProfile::Parse(const std::string& path)
{
    std::vector<Section> sections;
    if (path.empty()) {
        return sections;
    }
    // A file that cannot be opened makes the first getline fail, so it reads as an empty list and
    // not as an error.
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        const std::string text = Trim(line);
        if (text.empty() || text[0] == ';' || text[0] == '#') {
            continue;
        }
        if (text.front() == '[' && text.back() == ']') {
            sections.push_back({text.substr(1, text.size() - 2), {}});
            continue;
        }
        // Splits at the first equals sign. EscapeKeyPart writes one inside a key as %3D, so any
        // later ones belong to the value.
        const auto equals = text.find('=');
        if (equals == std::string::npos) {
            continue;
        }
        // Entries ahead of the first header count as part of General.
        if (sections.empty()) {
            sections.push_back({"General", {}});
        }
        sections.back().values.emplace_back(Trim(text.substr(0, equals)),
                                            Trim(text.substr(equals + 1)));
    }
    return sections;
}

std::optional<std::string> ApplicationProfile::Find(const std::vector<Section>& sections,
                                                    const std::string& section,
                                                    const std::string& key)
{
    // The search goes on after a matching section without the key, since Parse keeps a repeated
    // header as a separate section. The first match wins, and case matters.
    for (const Section& s : sections) {
        if (s.name != section) {
            continue;
        }
        for (const auto& [k, v] : s.values) {
            if (k == key) {
                return v;
            }
        }
    }
    return std::nullopt;
}

std::optional<std::string> ApplicationProfile::Stored(const std::string& section,
                                                      const std::string& entry) const
{
    const auto [group, key] = Location(section, entry);
    // An entry in the user's file hides the default even when its value is empty, because only an
    // absent key falls through.
    if (auto value = Find(Parse(Path()), group, key)) {
        return value;
    }
    return Find(Parse(DefaultsPath()), group, key);
}

std::optional<std::string> ApplicationProfile::Read(const std::string& section,
                                                    const std::string& entry) const
{
    const auto stored = Stored(section, entry);
    if (!stored) {
        return std::nullopt;
    }
    return Unescape(*stored);
}

std::string ApplicationProfile::GetString(const std::string& section, const std::string& entry,
                                          const std::string& fallback) const
{
    return Read(section, entry).value_or(fallback);
}

std::int64_t ApplicationProfile::GetInt(const std::string& section, const std::string& entry,
                                        std::int64_t fallback) const
{
    const std::string text = Trim(GetString(section, entry));
    // An entry that is absent and one that is blank both end here.
    if (text.empty()) {
        return fallback;
    }
    // Needs a digit after the prefix: a bare "0x" is parsed as decimal, stops at the x and gives
    // the fallback. "0x1F" skips two characters and gives 31.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* begin = text.c_str() + (hex ? 2 : 0);
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an old value would look
    // like a failure.
    errno = 0;
    const long long value = std::strtoll(begin, &end, hex ? 16 : 10);
    // The whole text has to be a number: "12ab" leaves end at the a and gives the fallback.
    if (errno != 0 || end == begin || *end != '\0') {
        return fallback;
    }
    return value;
}

int ApplicationProfile::GetInt32(const std::string& section, const std::string& entry,
                                 int fallback) const
{
    const std::int64_t value = GetInt(section, entry, fallback);
    // A stored number too wide for int gives the fallback instead of being cut to its low bits.
    return value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max()
               ? static_cast<int>(value)
               : fallback;
}

std::optional<std::vector<std::uint8_t>> ApplicationProfile::GetBinary(const std::string& section,
                                                                       const std::string& entry,
                                                                       std::size_t limit) const
{
    // Uses Stored and not Read because DecodeBinary unescapes by itself. A second pass would eat
    // backslash and quote bytes that belong to the data.
    const auto stored = Stored(section, entry);
    if (!stored) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes = DecodeBinary(*stored);
    // A longer value is cut to the limit, not rejected.
    if (bytes.size() > limit) {
        bytes.resize(limit);
    }
    return bytes;
}

std::vector<std::uint8_t> ApplicationProfile::DecodeBinary(const std::string& stored)
{
    std::string text = Unescape(stored);
    if (text.starts_with(kByteArray) && text.ends_with(')')) {
        // Removes the 11-character prefix and the closing parenthesis: "@ByteArray(ab)" has 14
        // characters and leaves 2.
        text = text.substr(kByteArray.size(), text.size() - kByteArray.size() - 1);
    }
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

void ApplicationProfile::Write(const std::string& section, const std::string& entry,
                               const std::string& value)
{
    const auto [group, key] = Location(section, entry);
    // Parses the user's file alone, so defaults are not copied into it. Parse drops comment lines,
    // so they are gone after the save.
    std::vector<Section> sections = Parse(Path());
    Section* target = nullptr;
    for (Section& s : sections) {
        if (s.name == group) {
            target = &s;
        }
    }
    if (!target) {
        sections.push_back({group, {}});
        target = &sections.back();
    }
    bool replaced = false;
    // Does not stop at the first match, so duplicates of the key within this section all get the
    // new value.
    for (auto& [k, v] : target->values) {
        if (k == key) {
            v = EncodeValue(value);
            replaced = true;
        }
    }
    if (!replaced) {
        target->values.emplace_back(key, EncodeValue(value));
    }
    Save(sections);
}

void ApplicationProfile::WriteInt(const std::string& section, const std::string& entry,
                                  std::int64_t value)
{
    Write(section, entry, std::to_string(value));
}

void ApplicationProfile::Save(const std::vector<Section>& sections) const
{
    const std::string path = Path();
    if (path.empty()) {
        throw std::runtime_error(
            "Cannot write the settings file: neither XDG_CONFIG_HOME nor HOME is set");
    }
    std::ostringstream text;
    for (const Section& s : sections) {
        text << '[' << s.name << "]\n";
        for (const auto& [k, v] : s.values) {
            text << k << '=' << v << '\n';
        }
        text << '\n';
    }
    const fs::path target(path);
    std::error_code error;
    // Only a directory made here is narrowed to the owner; an existing one keeps its permissions.
    if (target.has_parent_path() && !fs::exists(target.parent_path(), error)) {
        fs::create_directories(target.parent_path(), error);
        fs::permissions(target.parent_path(), fs::perms::owner_all, error);
    }
    // Placed beside the target so that the rename stays within one file system.
    const fs::path temporary = target.string() + ".tmp";
    {
        // Created empty and restricted to the owner before the values go in.
        std::ofstream create(temporary, std::ios::trunc);
        if (!create) {
            throw std::runtime_error("Cannot write the settings file " + temporary.string());
        }
    }
    fs::permissions(temporary, fs::perms::owner_read | fs::perms::owner_write, error);
    // Opening an existing file for truncation keeps its mode, so the restriction set above still
    // holds while the values are written.
    std::ofstream out(temporary, std::ios::trunc);
    out << text.str();
    // Closed before the check, since buffered text may fail to reach the file only at this point.
    out.close();
    // The rename runs only when the permissions and the write succeeded, so a failure up to there
    // leaves the old settings file untouched.
    if (error || !out || (fs::rename(temporary, target, error), error)) {
        fs::remove(temporary, error);
        throw std::runtime_error("Cannot write the settings file " + path);
    }
}

namespace {

// Like the pointer below, built on first use, so other static objects can reach the profile during
// their own initialization.
std::mutex& ProfileMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<ApplicationProfile>& Installed()
{
    static std::shared_ptr<ApplicationProfile> profile;
    return profile;
}

}  // namespace

ApplicationProfile& CurrentProfile()
{
    // The lock covers the lookup alone. The returned reference stays valid only while the profile
    // is installed or someone else holds a pointer to it.
    std::lock_guard lock(ProfileMutex());
    if (!Installed()) {
        Installed() = std::make_shared<ApplicationProfile>();
    }
    return *Installed();
}

std::shared_ptr<ApplicationProfile> InstallProfile(std::shared_ptr<ApplicationProfile> profile)
{
    std::lock_guard lock(ProfileMutex());
    // Handed back so that the caller can install it again later; null when no profile existed yet.
    // Installing null makes the next CurrentProfile call create a default one.
    auto previous = std::move(Installed());
    Installed() = std::move(profile);
    return previous;
}
