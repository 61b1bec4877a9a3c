/*
 * Provides tests with a throwaway folder that exists exactly as long as the object and is filled
 * through Write.
 */
#pragma once

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

// A private folder under the system's temporary folder, removed with everything in it.
class ScratchFolder {
public:
    ScratchFolder()
    {
        // The process id separates test programs running at once, and the counter separates
        // folders within one program.
        static std::atomic<int> counter{0};
        path_ = std::filesystem::temp_directory_path() /
                ("corvane-scripts-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::filesystem::create_directories(path_);
    }
    ~ScratchFolder()
    {
        // With an error code, a failed removal does not throw out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // The folder, ending in '/'.
    std::string Folder() const { return path_.string() + "/"; }

    std::string Write(const std::string& name, std::string_view content) const
    {
        const std::string file = Folder() + name;
        // Binary mode keeps line endings as given; the temporary stream closes before the path is
        // returned.
        std::ofstream(file, std::ios::binary) << content;
        return file;
    }

private:
    std::filesystem::path path_;
};
