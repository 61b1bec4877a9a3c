/*
 * Keeps the bytes of one simulated memory and carries them between runs in a file. Load and Save
 * both leave a copy of the file's contents in saved_ with its path in savedPath_, and a later Save
 * to that path uses the copy to write only what differs. When that is not possible, Save replaces
 * the whole file.
 */
#include "sim/bus/SimulatedMemory.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "Files/AtomicFileWriter.h"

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
    // Without a file the memory stays erased and savedPath_ stays empty, so the first Save writes
    // the file whole.
    if (!std::filesystem::exists(path, error)) {
        return;
    }
    const auto size = std::filesystem::file_size(path, error);
    if (error) {
        throw std::runtime_error("--sim-state: cannot read \"" + path + "\": " + error.message());
    }
    if (size != bytes_.size()) {
        // Most likely kept by a run that simulated another chip on this board.
        throw std::runtime_error(
            "--sim-state: \"" + path + "\" holds " + std::to_string(size) + " bytes, but this " +
            "board's " + name_ + " memory has " + std::to_string(bytes_.size()) +
            ": the folder holds another chip's memory. Give another --sim-state folder for this "
            "chip, or remove \"" + path + "\" to start with an erased one");
    }
    std::ifstream in(path, std::ios::binary);
    // The size check above makes the file fit the buffer exactly. A short read also fails the
    // stream, and bytes_ may then be partly overwritten.
    if (!in.read(reinterpret_cast<char*>(bytes_.data()), static_cast<std::streamsize>(size))) {
        throw std::runtime_error("--sim-state: cannot read \"" + path + "\"");
    }
    saved_ = bytes_;
    savedPath_ = path;
}

void SimulatedMemory::Save(const std::string& folder, const std::string& board) const
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    const std::string path = FileName(folder, board);
    if (path == savedPath_ && SaveChanges(path)) {
        return;
    }
    // Saved after every change a command makes: atomic, but not synced each time.
    savedPath_.clear();
    AtomicFileWriter writer(path, AtomicFileWriter::Durability::Unsynced);
    writer.Write(bytes_.data(), bytes_.size());
    // savedPath_ was cleared first, so after a failure the next Save writes the whole file again
    // instead of relying on the old copy.
    if (!writer.Commit()) {
        throw std::runtime_error("--sim-state: \"" + path + "\": " + writer.Error());
    }
    saved_ = bytes_;
    savedPath_ = path;
}

bool SimulatedMemory::SaveChanges(const std::string& path) const
{
    // Needs saved_ to be as long as bytes_, so users of Bytes() must not resize the vector.
    const auto first = std::mismatch(bytes_.begin(), bytes_.end(), saved_.begin()).first;
    if (first == bytes_.end()) {
        return true;
    }
    // Searching from the back finds the end of the changed range. With bytes 10 and 13 changed,
    // first is at 10 and last at 14, so 4 bytes go to offset 10, the unchanged 11 and 12 among
    // them.
    const auto last = std::mismatch(bytes_.rbegin(), bytes_.rend(), saved_.rbegin()).first.base();
    // Opened without O_CREAT, so a file deleted in the meantime fails here and is then replaced
    // whole.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const auto offset = first - bytes_.begin();
    const auto count = static_cast<std::size_t>(last - first);
    const bool written = ::pwrite(fd, &*first, count, offset) == static_cast<ssize_t>(count);
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        return false;
    }
    // Updated only after a complete write, as saved_ must match the file.
    std::copy(first, last, saved_.begin() + offset);
    return true;
}
