/*
 * Turns the outcome of one board operation into a line of JSON that is on the disk before the
 * caller goes on. Append takes the current time, has Line build the text, then writes and syncs it
 * under the mutex, which all threads sharing the object pass through. Line and ImageHash are
 * static and touch no file, so a record's text or an image's digest can be had without a log being
 * open.
 */
#include "Files/BoardRecordLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <stdexcept>

#include "JsonObject.h"
#include "Sha256.h"
#include "UserProgram.h"

namespace {

// Splits the time into whole seconds for the calendar fields and a rest for the fraction: 1500
// gives second 1 and rest 500, so "1970-01-01T00:00:01.500Z".
std::string UtcText(std::int64_t utcMs)
{
    const std::time_t seconds = static_cast<std::time_t>(utcMs / 1000);
    std::tm parts{};
    // Fills the local struct; plain gmtime would share one static buffer between the threads
    // calling Append.
    gmtime_r(&seconds, &parts);
    char text[72];  // room for any int the fields can hold, so the text is never cut
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900,
                  parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                  static_cast<int>(utcMs % 1000));
    return text;
}

// Three decimals keep every millisecond: 1234 becomes "1.234".
std::string Seconds(std::int64_t ms)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(ms) / 1000.0);
    return text;
}

}  // namespace

BoardRecordLog::BoardRecordLog(const std::string& path) : path_(path)
{
    // The mode counts only when the file is created, and the umask still narrows it. O_CLOEXEC
    // keeps the descriptor out of programs started later.
    fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    // Throwing here means the destructor never runs, so it never sees a negative descriptor.
    if (fd_ < 0) {
        throw std::runtime_error("--log: cannot write \"" + path + "\": " + std::strerror(errno));
    }
}

BoardRecordLog::~BoardRecordLog()
{
    ::close(fd_);
}

void BoardRecordLog::Append(const BoardRecord& record)
{
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    // Built before the lock is taken, so threads wait for each other only during the write and the
    // sync.
    const std::string line = Line(record, now) + "\n";
    const std::lock_guard lock(mutex_);
    // One write: with O_APPEND the line lands whole at the end, whoever else appends.
    const ssize_t written = ::write(fd_, line.data(), line.size());
    // A short write counts as a failure, and fsync is tried only after a full one.
    if (written != static_cast<ssize_t>(line.size()) || ::fsync(fd_) != 0) {
        // errno has a meaning only when write returned -1 or fsync failed; a short write sets none
        // and gets its own text.
        throw std::runtime_error("--log: cannot write \"" + path_ + "\": " +
                                 (written < 0 || written == static_cast<ssize_t>(line.size())
                                      ? std::strerror(errno)
                                      : "the line was cut short"));
    }
}

std::string BoardRecordLog::Line(const BoardRecord& record, std::int64_t utcMs)
{
    JsonObject line;
    line.Add("time", UtcText(utcMs))
        .Add("operation", record.operation)
        .Add("kind", record.kind)
        .Add("board", record.kindName)
        .Add("path", record.path)
        .Add("hardware_id", record.hardwareId);
    if (!record.chip.empty()) {
        line.Add("chip", record.chip);
    }
    // 0 is a valid id and is logged; the default -1 leaves the key out.
    if (record.chipId >= 0) {
        line.Add("chip_id", record.chipId);
    }
    line.Add("file", record.file);
    if (!record.sha256.empty()) {
        line.Add("sha256", record.sha256);
    }
    return line.Add("bytes", static_cast<std::int64_t>(record.bytes))
        .Add("verified", record.verified)
        .AddRaw("duration_s", Seconds(record.durationMs))
        .Add("exit_code", record.exitCode)
        .Add("message", record.message)
        .Text();
}

std::string BoardRecordLog::ImageHash(const UserProgram& program)
{
    Sha256 hash;
    for (const auto& block : program.Blocks()) {
        std::uint8_t head[8];
        const auto start = static_cast<std::uint32_t>(block->start);
        const auto length = static_cast<std::uint32_t>(block->length);
        // Shifting by 24, 16, 8 and 0 gives the same bytes on every host: start 0x2000 is hashed
        // as 00 00 20 00.
        for (int i = 0; i < 4; ++i) {
            head[i] = static_cast<std::uint8_t>(start >> (24 - 8 * i));
            head[4 + i] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
        }
        hash.Add(head, sizeof head);
        hash.Add(block->data(), static_cast<std::size_t>(block->length));
    }
    return hash.HexDigest();
}
