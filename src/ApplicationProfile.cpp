#include "ApplicationProfile.h"

#include <charconv>
#include <mutex>

#include "IniProfile.h"

std::string ApplicationProfile::GetString(const std::string& section, const std::string& entry,
                                          const std::string& fallback) const
{
    return Read(section, entry).value_or(fallback);
}

int ApplicationProfile::GetInt(const std::string& section, const std::string& entry,
                               int fallback) const
{
    const auto text = Read(section, entry);
    if (!text) {
        return fallback;
    }
    int value = 0;
    const char* end = text->data() + text->size();
    const auto [ptr, error] = std::from_chars(text->data(), end, value);
    return error == std::errc() && ptr == end && !text->empty() ? value : fallback;
}

void ApplicationProfile::WriteInt(const std::string& section, const std::string& entry, int value)
{
    Write(section, entry, std::to_string(value));
}

namespace {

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
    std::lock_guard lock(ProfileMutex());
    if (!Installed()) {
        Installed() = IniProfile::ForUser();
    }
    return *Installed();
}

std::shared_ptr<ApplicationProfile> InstallProfile(std::shared_ptr<ApplicationProfile> profile)
{
    std::lock_guard lock(ProfileMutex());
    auto previous = std::move(Installed());
    Installed() = std::move(profile);
    return previous;
}
