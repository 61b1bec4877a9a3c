#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// Writes a file through a temporary file beside it and renames that over the
// target only when everything was written: a failed save leaves no partial file,
// and an existing file of that name stays as it was. The file is synced before the
// rename and its folder after it, so a power cut leaves the old file or the new one.
class AtomicFileWriter {
public:
    // Synced (the default) survives a power cut; Unsynced is atomic against a crash of
    // the program only, for files written very often that the system may lose.
    enum class Durability { Synced, Unsynced };

    explicit AtomicFileWriter(const std::string& target,
                              Durability durability = Durability::Synced);
    // Removes the temporary file unless Commit succeeded.
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // False when the temporary file could not be created.
    bool IsOpen() const { return fd_ >= 0; }
    void Write(std::string_view bytes);
    void Write(const uint8_t* bytes, size_t count);
    void Write(const char* bytes, size_t count) { Write(std::string_view(bytes, count)); }
    void Fill(uint8_t value, uint64_t count);
    // Room for `count` (at most 64 KiB) bytes to be formatted in place; Used then says how many
    // were written there. Saves the copy of a formatted line.
    char* Space(size_t count);
    void Used(size_t count) { used_ += count; }
    // Flushes, closes and renames onto the target; false on any error, in which
    // case nothing is left behind.
    bool Commit();
    // Why creating or writing failed, e.g. "cannot create: Permission denied"; empty otherwise.
    const std::string& Error() const { return error_; }

private:
    void Flush();
    void Discard();

    std::string target_;
    std::string temporary_;
    int fd_ = -1;
    std::unique_ptr<char[]> buffer_;
    size_t capacity_ = 0;
    size_t used_ = 0;
    bool failed_ = false;
    bool synced_ = true;
    std::string error_;
};
