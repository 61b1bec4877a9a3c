#include "Files/TextLineReader.h"

#include <algorithm>
#include <cstring>

#include "Files/InputFile.h"

namespace {
// Large pieces: the system calls cost little beside the copying; small enough to stay in cache.
constexpr uint64_t kBufferSize = uint64_t{256} << 10;
}

// A small file gets a buffer of its own size; the buffer always holds a whole
// line of the longest allowed length with its line end.
TextLineReader::TextLineReader(InputFile& file, size_t maxLineLength)
    : file_(file),
      maxLineLength_(maxLineLength),
      capacity_(static_cast<size_t>(std::max<uint64_t>(std::min(kBufferSize, file.Size() + 1),
                                                       2 * (uint64_t{maxLineLength} + 2)))),
      buffer_(std::make_unique_for_overwrite<char[]>(capacity_))
{
}

bool TextLineReader::Refill()
{
    // Keep the unfinished line and fill the rest of the buffer behind it.
    const size_t kept = end_ - begin_;
    std::memmove(buffer_.get(), buffer_.get() + begin_, kept);
    begin_ = 0;
    end_ = kept;
    const size_t got = file_.Read(buffer_.get() + end_, capacity_ - end_);
    end_ += got;
    if (got == 0) {
        atEnd_ = true;
    }
    return got > 0;
}

TextLineReader::Result TextLineReader::ReadLine(std::string_view& line)
{
    // A line may end in CR LF; the CR does not count against the limit.
    const size_t limit = maxLineLength_ + 1;
    size_t scanned = 0;  // bytes after begin_ known to hold no LF
    ++lineNumber_;
    for (;;) {
        const char* from = buffer_.get() + begin_ + scanned;
        const void* found = std::memchr(from, '\n', end_ - begin_ - scanned);
        size_t length = 0;
        if (found) {
            length =
                static_cast<size_t>(static_cast<const char*>(found) - (buffer_.get() + begin_));
            position_ += length + 1;
        } else {
            scanned = end_ - begin_;
            if (scanned > limit) {
                return Result::TooLong;
            }
            if (!atEnd_ && Refill()) {
                continue;
            }
            if (file_.Failed()) {
                return Result::ReadError;
            }
            if (scanned == 0) {
                return Result::End;
            }
            length = scanned;  // the last line has no line end
            position_ += length;
        }
        const char* text = buffer_.get() + begin_;
        begin_ += found ? length + 1 : length;
        if (length > 0 && text[length - 1] == '\r') {
            --length;
        }
        if (length > maxLineLength_) {
            return Result::TooLong;
        }
        line = std::string_view(text, length);
        return Result::Line;
    }
}

const std::string& TextLineReader::Error() const
{
    return file_.Error();
}
