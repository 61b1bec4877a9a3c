/*
 * Keeps settings in an INI file without holding a copy in memory: a read or a write parses the
 * file again, so changes made by another program show at the next call. Location turns a section
 * path and an entry into a group and a key, Parse turns the file into sections with decoded
 * values, and Find looks the pair up in them. Read tries the user's file first and then the
 * defaults file. Write changes the parsed sections and hands them to Save, which encodes the
 * values again and replaces the whole file.
 */
#include "IniProfile.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "ProgramFolder.h"

namespace fs = std::filesystem;

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

bool PlainKeyChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.';
}

// One part of a key path with its special characters as %XX.
std::string EscapeKeyPart(const std::string& part)
{
    // '%' is not a plain character, so it becomes %25 and cannot be mistaken for an escape. '='
    // becomes %3D, which lets Parse split a line at its first '='.
    std::string out;
    for (const char c : part) {
        if (PlainKeyChar(c)) {
            out += c;
        } else {
            // Where char is signed, a byte from 0x80 up would be negative and index before kHex
            // without this cast. A space (0x20) gives %20.
            const auto byte = static_cast<unsigned char>(c);
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        }
    }
    return out;
}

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
    // Parse and DecodeValue trim what they read, so outer spaces survive only inside quotes.
    const bool quote = value != Trim(value) || value.find_first_of(";,\"\\=") != std::string::npos;
    std::string out;
    for (const char c : value) {
        if (c == '\\' || c == '"') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            // A raw line feed would end the entry in the middle, as Parse reads line by line.
            out += "\\n";
        } else {
            out += c;
        }
    }
    return quote ? '"' + out + '"' : out;
}

std::string DecodeValue(const std::string& raw)
{
    std::string text = Trim(raw);
    const bool quoted = text.size() >= 2 && text.front() == '"' && text.back() == '"';
    if (quoted) {
        text = text.substr(1, text.size() - 2);
    }
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A single pass from the left keeps the escapes apart: two backslashes and an n give a
        // backslash and an n, one backslash and an n give a line feed. A lone backslash at the end
        // stays as it is.
        if (text[i] == '\\' && i + 1 < text.size()) {
            ++i;
            out += text[i] == 'n' ? '\n' : text[i];
        } else {
            out += text[i];
        }
    }
    return out;
}

// Both slashes separate parts and empty parts are dropped: "/A//B\" gives A and B.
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

IniProfile::IniProfile(std::string path, std::string defaultsPath)
    : path_(std::move(path)), defaultsPath_(std::move(defaultsPath))
{
}

std::shared_ptr<IniProfile> IniProfile::ForUser()
{
    std::string base;
    // A relative XDG_CONFIG_HOME is passed over as if it were not set.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/') {
        base = config;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        base = std::string(home) + "/.config";
    } else {
        base = ".";
    }
    return std::make_shared<IniProfile>(base + "/QuennelTek/Corvane.conf",
                                        ProgramFolder + "DefaultProfile.ini");
}

std::pair<std::string, std::string> IniProfile::Location(const std::string& section,
                                                         const std::string& entry)
{
    std::vector<std::string> parts = SplitPath(section);
    parts.push_back(entry);
    std::string group = "General";
    std::size_t first = 0;
    // The entry is always the last part, so more than one part means the section path was not
    // empty. "Robot/Left Arm" with "Key" gives group Robot and key Left%20Arm\Key; an empty
    // section with "Key" gives General and Key.
    if (parts.size() > 1) {
        group = parts[0];
        first = 1;
    }
    std::string key;
    for (std::size_t i = first; i < parts.size(); ++i) {
        key += (i > first ? "\\" : "") + EscapeKeyPart(parts[i]);
    }
    return {group, key};
}

std::vector<IniProfile::Section> IniProfile::Parse(const std::string& path)
{
    std::vector<Section> sections;
    // A file that cannot be opened yields no lines, and so no sections, just like an empty one.
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        const std::string text = Trim(line);
        // Comments are not kept in the result, so the next Save writes the file without them.
        if (text.empty() || text[0] == ';' || text[0] == '#') {
            continue;
        }
        if (text.front() == '[' && text.back() == ']') {
            sections.push_back({text.substr(1, text.size() - 2), {}});
            continue;
        }
        const auto equals = text.find('=');
        if (equals == std::string::npos) {
            continue;
        }
        // Entries ahead of the first header belong to General, the group Location uses for an
        // empty section.
        if (sections.empty()) {
            sections.push_back({"General", {}});
        }
        sections.back().values.emplace_back(Trim(text.substr(0, equals)),
                                            DecodeValue(text.substr(equals + 1)));
    }
    return sections;
}

std::optional<std::string> IniProfile::Find(const std::vector<Section>& sections,
                                            const std::string& section, const std::string& key)
{
    // The search goes on after a section without the key, because Parse keeps repeated headers as
    // separate sections.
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

std::optional<std::string> IniProfile::Read(const std::string& section,
                                            const std::string& entry) const
{
    const auto [group, key] = Location(section, entry);
    if (auto value = Find(Parse(path_), group, key)) {
        return value;
    }
    if (!defaultsPath_.empty()) {
        return Find(Parse(defaultsPath_), group, key);
    }
    return std::nullopt;
}

void IniProfile::Write(const std::string& section, const std::string& entry,
                       const std::string& value)
{
    const auto [group, key] = Location(section, entry);
    // Only the user's file is parsed here, so delivered defaults are not copied into it.
    std::vector<Section> sections = Parse(path_);
    Section* target = nullptr;
    for (Section& s : sections) {
        if (s.name == group) {
            target = &s;
        }
    }
    if (!target) {
        sections.push_back({group, {}});
        // Taken after push_back, which may move the sections to new memory.
        target = &sections.back();
    }
    bool replaced = false;
    for (auto& [k, v] : target->values) {
        // The loop does not stop at a match, so a key repeated in this section gets the new value
        // at each place.
        if (k == key) {
            v = value;
            replaced = true;
        }
    }
    if (!replaced) {
        target->values.emplace_back(key, value);
    }
    Save(sections);
}

void IniProfile::Save(const std::vector<Section>& sections) const
{
    std::ostringstream text;
    for (const Section& s : sections) {
        text << '[' << s.name << "]\n";
        for (const auto& [k, v] : s.values) {
            text << k << '=' << EncodeValue(v) << '\n';
        }
        text << '\n';
    }
    const fs::path target(path_);
    std::error_code error;
    if (target.has_parent_path() && !fs::exists(target.parent_path(), error)) {
        // A failure here is not reported by itself: without the folder, opening the temporary file
        // below fails and throws.
        fs::create_directories(target.parent_path(), error);
        fs::permissions(target.parent_path(), fs::perms::owner_all, error);
    }
    // Lying in the target's folder, the temporary file is on the same file system, which the
    // rename needs.
    const fs::path temporary = target.string() + ".tmp";
    {
        // Created empty and restricted to the owner before the values go in.
        std::ofstream create(temporary, std::ios::trunc);
        if (!create) {
            throw std::runtime_error("Cannot write the settings file " + temporary.string());
        }
    }
    fs::permissions(temporary, fs::perms::owner_read | fs::perms::owner_write, error);
    // Opening an existing file keeps its permissions, so the values go into a file already
    // restricted to the owner.
    std::ofstream out(temporary, std::ios::trunc);
    out << text.str();
    // Closing flushes the buffer, so a full disk can still set the stream's failure state before
    // the check.
    out.close();
    // `error` still holds the result of the permissions call. The rename runs only if that and the
    // writing succeeded; otherwise the old settings file stays as it was.
    if (error || !out || (fs::rename(temporary, target, error), error)) {
        fs::remove(temporary, error);
        throw std::runtime_error("Cannot write the settings file " + path_);
    }
}
