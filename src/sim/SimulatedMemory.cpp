/*
 * Holds the bytes of one simulated memory and keeps them in a file between runs. The file name is
 * made from the board's and the memory's name, so two boards sharing a name in one folder would
 * share their files.
 */
#include "sim/SimulatedMemory.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>

SimulatedMemory::SimulatedMemory(std::string name, std::size_t size, std::uint8_t erased)
    : name_(std::move(name)), erased_(erased), bytes_(size, erased)
{
}

void SimulatedMemory::Erase()
{
    std::fill(bytes_.begin(), bytes_.end(), erased_);
}

std::string SimulatedMemory::FileName(const std::string& folder, const std::string& board) const
{
    return (std::filesystem::path(folder) / (board + "." + name_ + ".bin")).string();
}

void SimulatedMemory::Load(const std::string& folder, const std::string& board)
{
    const std::string path = FileName(folder, board);
    std::error_code error;
    // A missing file is no error: the memory keeps its present contents, as on a first run.
    if (!std::filesystem::exists(path, error)) {
        return;
    }
    const auto size = std::filesystem::file_size(path, error);
    // The exact size is required because the read below fills the existing buffer, which is not
    // resized.
    if (error || size != bytes_.size()) {
        throw std::runtime_error("--sim-state: \"" + path + "\" should hold " +
                                 std::to_string(bytes_.size()) + " bytes");
    }
    std::ifstream in(path, std::ios::binary);
    if (!in.read(reinterpret_cast<char*>(bytes_.data()), static_cast<std::streamsize>(size))) {
        throw std::runtime_error("--sim-state: cannot read \"" + path + "\"");
    }
}

void SimulatedMemory::Save(const std::string& folder, const std::string& board) const
{
    std::error_code error;
    // A failure here is not reported at once; it shows when the file cannot be written.
    std::filesystem::create_directories(folder, error);
    const std::string path = FileName(folder, board);
    // Writing to a neighbouring file first means that a throw while writing leaves the earlier
    // state file as it was. The inner block closes the stream before the rename, since some
    // systems refuse to rename an open file.
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes_.data()),
                  static_cast<std::streamsize>(bytes_.size()));
        if (!out) {
            throw std::runtime_error("--sim-state: cannot write \"" + path + "\"");
        }
    }
    std::filesystem::rename(temporary, path, error);
    if (error) {
        throw std::runtime_error("--sim-state: cannot write \"" + path + "\": " + error.message());
    }
}
