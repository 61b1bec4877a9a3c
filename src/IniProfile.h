#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ApplicationProfile.h"

// The profile as an INI file in the layout Qt's QSettings uses, so the windows and the core read
// the same file: the first part of a section path is the [section], the rest of the path and the
// entry form the key, joined by backslashes, with characters other than letters, digits, '_',
// '-' and '.' written as %XX. The file is written whole through a temporary file and is readable
// by its owner only (it holds the robot's Bluetooth key). Values missing from it are taken from
// a defaults file delivered with the program, when one is given.
class IniProfile : public ApplicationProfile {
public:
    explicit IniProfile(std::string path, std::string defaultsPath = {});

    // The user's settings file: $XDG_CONFIG_HOME (or ~/.config) + "/QuennelTek/Corvane.conf",
    // with "DefaultProfile.ini" from ProgramFolder as its defaults.
    static std::shared_ptr<IniProfile> ForUser();

    std::optional<std::string> Read(const std::string& section,
                                    const std::string& entry) const override;
    void Write(const std::string& section, const std::string& entry,
               const std::string& value) override;

    const std::string& Path() const { return path_; }

    // The [section] and the key a section path and an entry are stored under.
    static std::pair<std::string, std::string> Location(const std::string& section,
                                                        const std::string& entry);

private:
    struct Section {
        std::string name;
        std::vector<std::pair<std::string, std::string>> values;
    };
    static std::vector<Section> Parse(const std::string& path);
    static std::optional<std::string> Find(const std::vector<Section>& sections,
                                           const std::string& section, const std::string& key);
    void Save(const std::vector<Section>& sections) const;

    std::string path_;
    std::string defaultsPath_;
};
