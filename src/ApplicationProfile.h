#pragma once

#include <memory>
#include <optional>
#include <string>

// The per-user settings store (the company key "QuennelTek"): values by section and entry.
// Sections nest with a backslash ("Bluetooth\PV_UIDs"). A missing or unreadable value gives the
// caller's default. Implementations are used from the user-interface thread only.
class ApplicationProfile {
public:
    virtual ~ApplicationProfile() = default;

    virtual std::optional<std::string> Read(const std::string& section,
                                            const std::string& entry) const = 0;
    // Throws std::runtime_error naming the file when the value cannot be stored.
    virtual void Write(const std::string& section, const std::string& entry,
                       const std::string& value) = 0;

    std::string GetString(const std::string& section, const std::string& entry,
                          const std::string& fallback) const;
    // A value that is not a whole number gives `fallback`.
    int GetInt(const std::string& section, const std::string& entry, int fallback) const;
    void WriteInt(const std::string& section, const std::string& entry, int value);
};

// The profile installed for the process: until one is installed, the user's settings file (see
// IniProfile::ForUser).
ApplicationProfile& CurrentProfile();
// Installs `profile` (null restores the user's file) and returns the one installed before.
std::shared_ptr<ApplicationProfile> InstallProfile(std::shared_ptr<ApplicationProfile> profile);
