#include "Files/AtomicFileWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

namespace fs = std::filesystem;

namespace {

// Large enough that the system calls cost little beside the copying, small enough to stay in
// the processor's cache.
constexpr size_t kBufferSize = size_t{256} << 10;

// Writing through a symbolic link replaces the file it points to, not the link.
std::string ResolveLink(const std::string& target)
{
    std::error_code error;
    if (fs::is_symlink(target, error)) {
        const fs::path resolved = fs::weakly_canonical(target, error);
        if (!error) {
            return resolved.string();
        }
    }
    return target;
}

// Makes a rename in the folder of `path` durable. A folder that cannot be synced (some file
// systems refuse) leaves the rename as durable as the system makes it.
void SyncFolder(const std::string& path)
{
    fs::path folder = fs::path(path).parent_path();
    if (folder.empty()) {
        folder = ".";
    }
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

}  // namespace

AtomicFileWriter::AtomicFileWriter(const std::string& target, Durability durability)
    : target_(ResolveLink(target)), synced_(durability == Durability::Synced)
{
    // A short name of its own in the target's folder, so a target name near the
    // length limit still gets one.
    const fs::path folder = fs::path(target_).parent_path();
    std::random_device seed;
    std::mt19937 random(seed());
    for (int attempt = 0; attempt < 16 && fd_ < 0; ++attempt) {
        char name[32];
        std::snprintf(name, sizeof name, ".corvane-%08x.tmp", static_cast<unsigned>(random()));
        temporary_ = (folder / name).string();
        // O_EXCL: never take over a file that already exists.
        fd_ = open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ < 0 && errno != EEXIST) {
            break;
        }
    }
    if (fd_ < 0) {
        error_ = std::string("cannot create: ") + std::strerror(errno);
        temporary_.clear();
        return;
    }
    buffer_ = std::make_unique_for_overwrite<char[]>(kBufferSize);
    capacity_ = kBufferSize;
    std::error_code error;
    const fs::file_status existing = fs::status(target_, error);
    if (!error && fs::is_regular_file(existing)) {
        fs::permissions(temporary_, existing.permissions(), error);
    }
}

AtomicFileWriter::~AtomicFileWriter()
{
    Discard();
}

void AtomicFileWriter::Flush()
{
    for (size_t done = 0; done < used_ && fd_ >= 0 && !failed_;) {
        const ssize_t count = write(fd_, buffer_.get() + done, used_ - done);
        if (count > 0) {
            done += static_cast<size_t>(count);
        } else if (count < 0 && errno == EINTR) {
            continue;
        } else {
            // A write of no bytes at all means no room is left.
            error_ = std::string("cannot write: ") + std::strerror(count < 0 ? errno : ENOSPC);
            failed_ = true;
        }
    }
    used_ = 0;
}

void AtomicFileWriter::Write(std::string_view bytes)
{
    if (fd_ < 0) {
        return;
    }
    while (!bytes.empty()) {
        if (used_ == capacity_) {
            Flush();
        }
        const size_t count = std::min(bytes.size(), capacity_ - used_);
        std::memcpy(buffer_.get() + used_, bytes.data(), count);
        used_ += count;
        bytes.remove_prefix(count);
    }
}

char* AtomicFileWriter::Space(size_t count)
{
    if (capacity_ - used_ < count) {
        Flush();
    }
    return buffer_.get() + used_;
}

void AtomicFileWriter::Write(const uint8_t* bytes, size_t count)
{
    Write(std::string_view(reinterpret_cast<const char*>(bytes), count));
}

void AtomicFileWriter::Fill(uint8_t value, uint64_t count)
{
    if (fd_ < 0) {
        return;
    }
    while (count > 0) {
        if (used_ == capacity_) {
            Flush();
        }
        const size_t piece = static_cast<size_t>(std::min<uint64_t>(count, capacity_ - used_));
        std::memset(buffer_.get() + used_, value, piece);
        used_ += piece;
        count -= piece;
    }
}

bool AtomicFileWriter::Commit()
{
    if (fd_ < 0) {
        return false;
    }
    Flush();
    // The data reach the disk before the name does.
    if (!failed_ && synced_ && fsync(fd_) != 0) {
        error_ = std::string("cannot write: ") + std::strerror(errno);
        failed_ = true;
    }
    const bool closed = close(fd_) == 0;
    fd_ = -1;
    if (!closed && !failed_) {
        error_ = std::string("cannot write: ") + std::strerror(errno);
    }
    if (failed_ || !closed) {
        Discard();
        return false;
    }
    if (std::rename(temporary_.c_str(), target_.c_str()) != 0) {
        error_ = std::string("cannot replace the file: ") + std::strerror(errno);
        Discard();
        return false;
    }
    temporary_.clear();
    if (synced_) {
        SyncFolder(target_);
    }
    return true;
}

void AtomicFileWriter::Discard()
{
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
    if (!temporary_.empty()) {
        std::remove(temporary_.c_str());
        temporary_.clear();
    }
}
