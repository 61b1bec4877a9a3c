#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class InputFile;

// Reads a text file line by line through a large buffer, without copying lines.
// A line end is LF or CR LF; a last line without a line end is still a line.
class TextLineReader {
public:
    enum class Result { Line, End, TooLong, ReadError };

    TextLineReader(InputFile& file, size_t maxLineLength);

    // On Result::Line, `line` holds the line without its line end; it stays valid
    // until the next call.
    Result ReadLine(std::string_view& line);
    // For readers whose records announce their own length: the unread bytes, at least `wanted`
    // of them unless the file ends first (or reading fails: ReadLine then tells). The view
    // stays valid until the next call.
    std::string_view Peek(size_t wanted)
    {
        if (end_ - begin_ < wanted && !atEnd_) {
            Refill();
        }
        return std::string_view(buffer_.get() + begin_, end_ - begin_);
    }
    // Takes the next `bytes` bytes from the view Peek gave, as one line with its line end.
    void SkipLine(size_t bytes)
    {
        begin_ += bytes;
        position_ += bytes;
        ++lineNumber_;
    }
    // Bytes of the file taken by the lines read so far.
    uint64_t Position() const { return position_; }
    // Number (from 1) of the line the last ReadLine call read or stopped in.
    uint64_t LineNumber() const { return lineNumber_; }
    // Why reading failed after Result::ReadError.
    const std::string& Error() const;

private:
    bool Refill();

    InputFile& file_;
    const size_t maxLineLength_;
    const size_t capacity_;
    std::unique_ptr<char[]> buffer_;
    size_t begin_ = 0;
    size_t end_ = 0;
    bool atEnd_ = false;
    uint64_t position_ = 0;
    uint64_t lineNumber_ = 0;
};
