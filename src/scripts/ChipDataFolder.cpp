/*
 * Locates the data from the /proc/self/exe link, not the current directory; only an unreadable
 * link makes it fall back to "./".
 */
#include "scripts/ChipDataFolder.h"

#include <filesystem>
#include <system_error>

std::string ChipDataFolder()
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    if (error) {
        return "./";
    }
    const fs::path folder = program.parent_path();
    if (fs::exists(folder / "8bConfigData.csv", error)) {
        return folder.string() + "/";
    }
    return (folder.parent_path() / "share" / "corvane").string() + "/";
}
