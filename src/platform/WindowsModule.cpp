/*
 * Decides whether a run gets windows, explains why not, and loads the module that shows them.
 * Candidates is the single source of the places searched, so the reason, the search text and the
 * loader agree on them and on their order. Problems in loading are not fatal: Load writes one line
 * and returns nullptr, which leaves the caller to run on the console.
 */
#include "platform/WindowsModule.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <vector>

#include "BuildInfo.h"

namespace fs = std::filesystem;

namespace {

// A variable that is set but empty counts as not set.
bool Named(const char* variable)
{
    const char* value = std::getenv(variable);
    return value && *value;
}

// Gives exactly two places, which SearchText relies on. For /usr/bin/corvane they are /usr/bin
// itself and the module folder under /usr.
std::vector<fs::path> Candidates(const std::string& executablePath)
{
    std::error_code error;
    fs::path executable = fs::absolute(executablePath, error);
    // Without an absolute form the path is used as given, so the places may then be relative.
    if (error) {
        executable = executablePath;
    }
    const fs::path folder = executable.parent_path();
    return {folder / WindowsModule::kFileName,
            (folder.parent_path() / CORVANE_MODULE_INSTALL_DIR / WindowsModule::kFileName)
                .lexically_normal()};
}

}  // namespace

namespace WindowsModule {

bool Wanted(const FrontEndRequest& request)
{
    // --json is for the programs that call Corvane: its events come from the console.
    return !request.headless && !request.json &&
           request.command == FrontEndRequest::Command::Run &&
           (Named("DISPLAY") || Named("WAYLAND_DISPLAY") || Named("QT_QPA_PLATFORM"));
}

std::string NotWantedReason(const FrontEndRequest& request, const std::string& executablePath)
{
    bool installed = false;
    for (const fs::path& place : Candidates(executablePath)) {
        std::error_code error;
        installed = installed || fs::exists(place, error);
    }
    if (!installed || Wanted(request)) {
        return {};
    }
    // When both options were given, --headless is the one reported.
    if (request.headless) {
        return "--headless was given";
    }
    if (request.json) {
        return "--json was given";
    }
    return "no display is set (DISPLAY)";
}

std::string SearchText(const std::string& executablePath)
{
    const std::vector<fs::path> places = Candidates(executablePath);
    return places[0].string() + ", then " + places[1].string();
}

EntryFunction Load(const std::string& executablePath, std::ostream& err)
{
    std::string why;
    for (const fs::path& place : Candidates(executablePath)) {
        std::error_code error;
        if (!fs::exists(place, error)) {
            // Only a missing file moves the search on. A module that exists but cannot be used
            // ends it, so that its own error is reported and not hidden by a later place.
            continue;
        }
        // Loaded for the rest of the process: the windows' code runs until the program ends.
        void* module = dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            why = dlerror();
            break;
        }
        // On success the handle is not closed, because the returned pointer is code inside the
        // module.
        if (void* entry = dlsym(module, kEntrySymbol)) {
            return reinterpret_cast<EntryFunction>(entry);
        }
        why = place.string() + " has no " + kEntrySymbol;
        break;
    }
    // Still empty only when neither place had the file.
    if (why.empty()) {
        why = std::string("no ") + kFileName + " at " + SearchText(executablePath);
    }
    err << "corvane: the windows cannot be shown (" << why << "); running on the console.\n";
    return nullptr;
}

}  // namespace WindowsModule
