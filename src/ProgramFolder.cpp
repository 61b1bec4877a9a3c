/*
 * Finds the folder the data files are read from, starting at the path of the running executable.
 * CandidateFolders derives two folders from that path, and LocateProgramFolder picks one by
 * looking at the disk. DataFolderSearchText names the same two without checking them, so messages
 * match the search.
 */
#include "ProgramFolder.h"

#include <array>
#include <filesystem>
#include <string_view>
#include <utility>

#include "BuildInfo.h"

namespace fs = std::filesystem;

namespace {

// Files delivered beside the program; any one of them marks a data folder.
constexpr std::array<std::string_view, 6> kDataFiles = {
    "8bConfigData.csv",    "16bConfigData.csv",   "CustomChipConfigData.csv",
    "ppp_script_data.cfg", "ppp_chip_script.cfg", "Bootloader.bin",
};

bool HoldsDataFiles(const fs::path& folder)
{
    // With an error code, a missing or unreadable path counts as not found instead of throwing.
    std::error_code error;
    for (const std::string_view name : kDataFiles) {
        if (fs::is_regular_file(folder / name, error)) {
            return true;
        }
    }
    return false;
}

std::string WithSlash(const fs::path& folder)
{
    std::string text = folder.lexically_normal().string();
    // The root folder already ends in a slash and gets no second one.
    if (text.empty() || text.back() != '/') {
        text += '/';
    }
    return text;
}

}  // namespace

namespace {

// The executable's folder and the installed data folder beside its bin folder.
std::pair<fs::path, fs::path> CandidateFolders(const std::string& executablePath)
{
    std::error_code error;
    fs::path executable = fs::absolute(executablePath, error);
    if (error) {
        executable = executablePath;
    }
    const fs::path folder = executable.parent_path();
    // If the install folder is an absolute path, operator/ drops the left side and uses it alone.
    return {folder, folder.parent_path() / CORVANE_DATA_INSTALL_DIR};
}

}  // namespace

std::string LocateProgramFolder(const std::string& executablePath)
{
    const auto [folder, installed] = CandidateFolders(executablePath);
    if (HoldsDataFiles(folder)) {
        return WithSlash(folder);
    }
    std::error_code error;
    if (fs::is_directory(installed, error)) {
        return WithSlash(installed);
    }
    return WithSlash(folder);
}

std::string DataFolderSearchText(const std::string& executablePath)
{
    const auto [folder, installed] = CandidateFolders(executablePath);
    return WithSlash(folder) + " (beside the program), then " + WithSlash(installed);
}

std::string RunningExecutablePath(const char* fallback)
{
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    // The link leads to the real file, so a program started through a symbolic link still finds
    // the data beside its executable.
    if (!error) {
        return self.string();
    }
    return fallback ? fallback : "";
}

// Set before main runs; the list of data files is constexpr and therefore ready by then.
std::string ProgramFolder = LocateProgramFolder(RunningExecutablePath());
