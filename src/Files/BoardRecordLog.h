#pragma once

#include <cstdint>
#include <mutex>
#include <string>

class UserProgram;

// What one board operation did, as --log records it.
struct BoardRecord {
    std::string operation;  // "write", "read" or "erase"
    int kind = -1;
    std::string kindName;
    std::string path;
    std::string hardwareId;
    std::string chip;    // chip name where known
    int chipId = -1;     // chip id where the board reported one
    std::string file;    // the program file (or the file read into)
    std::string sha256;  // of the image as written or read (ImageHash); empty for an erase
    std::uint64_t bytes = 0;
    bool verified = false;
    std::int64_t durationMs = 0;
    int exitCode = 0;
    std::string message;
};

// The record of every board written: a file that gets one JSON line per board and operation,
// appended with O_APPEND in a single write and synced before Append returns, so that a result
// printed afterwards is on the disk and two processes logging into one file never mix within a
// line.
class BoardRecordLog {
public:
    // Opens (creates) the file for appending; throws std::runtime_error naming the file and the
    // cause when it cannot be written.
    explicit BoardRecordLog(const std::string& path);
    ~BoardRecordLog();
    BoardRecordLog(const BoardRecordLog&) = delete;
    BoardRecordLog& operator=(const BoardRecordLog&) = delete;

    // Appends the record's line and syncs it; throws std::runtime_error when that fails.
    // Safe from several threads.
    void Append(const BoardRecord& record);

    // The record as one JSON line (without the newline), the time `utcMs` (milliseconds since
    // 1970, UTC) first.
    static std::string Line(const BoardRecord& record, std::int64_t utcMs);
    // SHA-256 over the image's data: each block's start address and length (four bytes each,
    // most significant first) and its bytes, in address order. The file's format does not count.
    static std::string ImageHash(const UserProgram& program);

private:
    std::string path_;
    int fd_ = -1;
    std::mutex mutex_;
};
