#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The per-user settings file (company QuennelTek, application Corvane), the one file the core
// and the windows' Qt settings share: $XDG_CONFIG_HOME (or ~/.config) + "/QuennelTek/Corvane.conf",
// in the INI layout the Qt settings class reads and writes. The first part of a section path
// ("Bluetooth\PV_UIDs") is the [section], the rest of the path and the entry form the key, joined
// by backslashes, with characters other than letters, digits, '_', '-' and '.' written as %XX.
// Values may be quoted and use backslash escapes (\n, \x41, \0, ...); binary values are written
// "@ByteArray(...)". Values are read from the file at every call, so a change made meanwhile (by
// the windows, or by hand) counts. A write rewrites the file whole through a temporary file and
// leaves it readable by its owner only (it holds the robot's Bluetooth key). Values missing from
// the file come from a defaults file delivered with the program, when one is given.
class ApplicationProfile {
public:
    // The user's file, looked up at every access (so a changed $XDG_CONFIG_HOME counts), with
    // "DefaultProfile.ini" from ProgramFolder as its defaults.
    ApplicationProfile();
    // A file of its own (tests).
    explicit ApplicationProfile(std::string path, std::string defaultsPath = {});

    // Where the user's file is; empty when neither $XDG_CONFIG_HOME nor $HOME is set.
    static std::string UserPath();
    std::string Path() const;

    // The value as text, nullopt when neither the file nor the defaults have it.
    std::optional<std::string> Read(const std::string& section, const std::string& entry) const;
    std::string GetString(const std::string& section, const std::string& entry,
                          const std::string& fallback = {}) const;
    // Decimal, or hexadecimal with 0x; anything else (or out of range) gives `fallback`.
    std::int64_t GetInt(const std::string& section, const std::string& entry,
                        std::int64_t fallback) const;
    // As GetInt, for a value that must fit an int (one that does not gives `fallback`).
    int GetInt32(const std::string& section, const std::string& entry, int fallback) const;
    // The bytes of a binary value (at most `limit` of them); nullopt when the entry is absent.
    std::optional<std::vector<std::uint8_t>> GetBinary(const std::string& section,
                                                       const std::string& entry,
                                                       std::size_t limit) const;

    // Throws std::runtime_error naming the file when the value cannot be stored.
    void Write(const std::string& section, const std::string& entry, const std::string& value);
    void WriteInt(const std::string& section, const std::string& entry, std::int64_t value);

    // The [section] and the key a section path and an entry are stored under.
    static std::pair<std::string, std::string> Location(const std::string& section,
                                                        const std::string& entry);
    // The bytes of a stored "@ByteArray(...)" value as written in the file (or of plain text).
    static std::vector<std::uint8_t> DecodeBinary(const std::string& stored);

private:
    struct Section {
        std::string name;
        // Keys with their values as written in the file (escapes and quotes still in).
        std::vector<std::pair<std::string, std::string>> values;
    };
    static std::vector<Section> Parse(const std::string& path);
    static std::optional<std::string> Find(const std::vector<Section>& sections,
                                           const std::string& section, const std::string& key);
    // The stored text of a value, from the file or else the defaults.
    std::optional<std::string> Stored(const std::string& section, const std::string& entry) const;
    std::string DefaultsPath() const;
    void Save(const std::vector<Section>& sections) const;

    // Empty for the user's file.
    std::string path_;
    std::string defaultsPath_;
};

// The profile of the process: until one is installed, the user's file.
ApplicationProfile& CurrentProfile();
// Installs `profile` (null restores the user's file) and returns the one installed before.
std::shared_ptr<ApplicationProfile> InstallProfile(std::shared_ptr<ApplicationProfile> profile);
