#include "Files/TextLineReader.h"

#include <cstring>

#include "Files/InputFile.h"

namespace {
constexpr size_t kBufferSize = size_t{1} << 20;
}

TextLineReader::TextLineReader(InputFile& file, size_t maxLineLength)
    : file_(file), maxLineLength_(maxLineLength), buffer_(kBufferSize)
{
}

bool TextLineReader::Refill()
{
    // Keep the unfinished line and fill the rest of the buffer behind it.
    const size_t kept = end_ - begin_;
    std::memmove(buffer_.data(), buffer_.data() + begin_, kept);
    begin_ = 0;
    end_ = kept;
    const size_t got = file_.Read(buffer_.data() + end_, buffer_.size() - end_);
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
    for (;;) {
        const char* from = buffer_.data() + begin_ + scanned;
        const void* found = std::memchr(from, '\n', end_ - begin_ - scanned);
        size_t length = 0;
        if (found) {
            length = static_cast<size_t>(static_cast<const char*>(found) - (buffer_.data() + begin_));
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
        const char* text = buffer_.data() + begin_;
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
