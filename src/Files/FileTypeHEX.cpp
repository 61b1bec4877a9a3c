/*
 * Converts between Intel HEX text and the image. Load first tries DecodeRecord on the text ahead;
 * whatever that declines is read as a line and given to ParseRecord, which either accepts it or
 * names the fault. Both fill the same Record, and one switch acts on its type, with upperAddress
 * carrying the high address part from record to record and DataRun joining the data into larger
 * writes. Save goes the other way through RecordWriter, and the target is replaced only by the
 * Commit at the end.
 */
#include "Files/FileTypeHEX.h"

#include <algorithm>
#include <climits>
#include <cstdio>

#include "Files/AtomicFileWriter.h"
#include "Files/DataRun.h"
#include "Files/HexText.h"
#include "Files/InputFile.h"
#include "Files/RecordLineWriter.h"
#include "Files/TextLineReader.h"
#include "ProgressSink.h"
#include "USB/framework/CorvaneException.h"
#include "UserProgram.h"

namespace {

// Values of the type byte. Load knows all of them, while RecordWriter produces only kData and
// kExtendedLinearAddress; the end record is the fixed text below.
enum RecordType : uint8_t {
    kData = 0x00,
    kEndOfFile = 0x01,
    kExtendedSegmentAddress = 0x02,
    kStartSegmentAddress = 0x03,
    kExtendedLinearAddress = 0x04,
    kStartLinearAddress = 0x05,
};

// ':' and the digits of length, address, type, 255 data bytes and checksum.
constexpr size_t kMaxRecordLine = 1 + 2 * (5 + 255);
constexpr uint32_t kConfigurationStart = 0x300000;
constexpr int32_t kConfigurationRecordLength = 14;
constexpr char kEndRecord[] = ":00000001FF";
// Loading reports progress in at most this many steps of the file's size.
constexpr uint64_t kProgressSteps = 256;

// A record type as its two digits, e.g. "06".
std::string TypeText(uint8_t type)
{
    // There is no terminating null, so the length is passed along with the text.
    char text[2];
    HexText::PutByte(text, type);
    return std::string(text, 2);
}

// An empty line is blank too. ParseRecord depends on this test, since it reads the first character
// unasked.
bool IsBlank(std::string_view line)
{
    return line.find_first_not_of(" \t\r") == std::string_view::npos;
}

// Sets the progress position back to 0 however the operation ends.
class ProgressReset {
public:
    explicit ProgressReset(ProgressSink& progress) : progress_(progress) {}
    // Runs on the normal return and when a failure unwinds the stack.
    ~ProgressReset() { progress_.SetPos(0); }

private:
    ProgressSink& progress_;
};

// Formats records into the output.
class RecordWriter {
public:
    explicit RecordWriter(AtomicFileWriter& out) : lines_(out, 0) {}

    // Data at a full 32-bit address, preceded by an extended linear address
    // record whenever bits 31-16 differ from the last one written.
    void WriteData(uint32_t address, const uint8_t* data, size_t length)
    {
        // Must come before the data, whose record carries only the low 16 bits: 0x00012340 needs
        // upper half 0x0001 in force, then goes out with address 0x2340.
        WriteUpper(address);
        Write(kData, static_cast<uint16_t>(address), data, length);
    }

    // `records` data records of 16 bytes from `address` on, all below the same 64 KiB boundary.
    void WriteFullRecords(uint32_t address, const uint8_t* data, size_t records)
    {
        // Done once for the whole run, which is why the run may not cross a 64 KiB boundary: later
        // records would need another upper half.
        WriteUpper(address);
        const uint8_t head[4] = {16, static_cast<uint8_t>(address >> 8),
                                 static_cast<uint8_t>(address), kData};
        lines_.WriteRun(":", head, sizeof head, 2, data, records);
    }

private:
    // The length goes into a single byte, so 255 is the limit; the callers here stay below 16.
    void Write(uint8_t type, uint16_t address, const uint8_t* data, size_t length)
    {
        const uint8_t head[4] = {static_cast<uint8_t>(length), static_cast<uint8_t>(address >> 8),
                                 static_cast<uint8_t>(address), type};
        lines_.Write(":", head, sizeof head, data, length);
    }

    void WriteUpper(uint32_t address)
    {
        const uint32_t upper = address >> 16;
        // upperWritten_ tells "nothing written yet" from an upper half of 0, so a file starting at
        // address 0 gets its address record as well.
        if (!upperWritten_ || upper != upper_) {
            const uint8_t bytes[2] = {static_cast<uint8_t>(upper >> 8),
                                      static_cast<uint8_t>(upper)};
            Write(kExtendedLinearAddress, 0, bytes, 2);
            upper_ = upper;
            upperWritten_ = true;
        }
    }

    RecordLineWriter lines_;
    uint32_t upper_ = 0;
    bool upperWritten_ = false;
};

// The PIC18 configuration block is written as one 14-byte record, as the boards'
// tools expect, unless it holds data past those 14 bytes that would be lost.
bool IsConfigurationBlock(const ProgramBlock& block)
{
    // The length test comes first because the range scanned after it starts 14 bytes into the
    // block. A 16-byte block whose last two bytes are 0xFF qualifies and loses only those two;
    // with any other value there it is written as ordinary data. At exactly 14 bytes the range is
    // empty and the test passes.
    return block.start == kConfigurationStart && block.length >= kConfigurationRecordLength &&
           std::all_of(block.data() + kConfigurationRecordLength, block.data() + block.length,
                       [](uint8_t b) { return b == 0xFF; });
}

}  // namespace

FileTypeHEX::FileTypeHEX(std::string name, ProgressSink& sink) : FileType(std::move(name), sink) {}

uint8_t FileTypeHEX::HexVal(char c, const std::string& detail)
{
    const int value = HexText::DigitValue(c);
    if (value < 0) {
        CORVANE_FAIL_DETAIL(13, "FileTypeHEX::HexVal", detail);
    }
    return static_cast<uint8_t>(value);
}

// Only the common, undamaged case is handled here. Returning 0 is no verdict: a last record
// without a line end or one with trailing spaces also gets 0 and may still pass ParseRecord.
size_t FileTypeHEX::DecodeRecord(std::string_view text, Record& record)
{
    // ':' with ten digits and at least one line end character make 12.
    if (text.size() < 12 || text[0] != ':') {
        return 0;
    }
    const int length = HexText::PairValue(text.data() + 1);
    if (length < 0) {
        return 0;
    }
    // For length 0x10 count is 21 and end is 43, so the line feed is looked for at text[43] and 44
    // characters are taken, or 45 with CR LF.
    const size_t count = 5 + static_cast<size_t>(length);  // length, address, type, data, sum
    const size_t end = 1 + 2 * count;
    size_t taken = 0;
    if (text.size() > end && text[end] == '\n') {
        taken = end + 1;
    } else if (text.size() > end + 1 && text[end] == '\r' && text[end + 1] == '\n') {
        taken = end + 2;
    } else {
        return 0;
    }
    uint8_t sum = 0;
    // The checksum byte makes the sum of all bytes 0 modulo 256. A failed attempt may leave part
    // of the record overwritten, which does no harm because ParseRecord decodes it again from the
    // start.
    return HexText::DecodeSummed(text.data() + 1, count, record.bytes.data(), sum) && sum == 0
               ? taken
               : 0;
}

// Expects a line that is not empty and has no trailing blanks. The checks build on each other: the
// size limits come before decoding, and the length field is looked at only once it has been
// decoded.
void FileTypeHEX::ParseRecord(std::string_view line, uint64_t lineNumber, Record& record) const
{
    const auto fail = [&](const std::string& what) {
        CORVANE_FAIL_DETAIL(13, "FileTypeHEX::ParseRecord", LineDetail(lineNumber, what));
    };
    if (line[0] != ':') {
        fail("does not start with ':'");
    }
    // ':' + length, address, type and checksum is 11 characters at least.
    if (line.size() < 11) {
        fail("too short for a record (" + std::to_string(line.size()) + " characters)");
    }
    // Also protects the record's array: 521 characters decode to exactly the 260 bytes it holds.
    if (line.size() > kMaxRecordLine) {
        fail("longer than any record (" + std::to_string(line.size()) + " characters)");
    }
    // The ':' is counted too, so an even size means an odd number of digits.
    if (line.size() % 2 == 0) {
        fail("odd number of hex digits (" + std::to_string(line.size() - 1) + ")");
    }
    const size_t count = (line.size() - 1) / 2;
    const char* text = line.data() + 1;
    // The first pass only says whether all digits are good; the slower second one runs on failure
    // alone, to find the offending position.
    if (!HexText::DecodeBytes(text, count, record.bytes.data())) {
        const auto bad =
            static_cast<size_t>(HexText::DecodePairs(text, count, record.bytes.data()));
        // HexVal is called for its failure, as this character is known not to be a digit. Column 1
        // is the ':', so index 0 of the digits is column 2.
        HexVal(text[bad], LineDetail(lineNumber, "not a hex digit '" + std::string(1, text[bad]) +
                                                     "' at column " + std::to_string(bad + 2)));
    }
    // A 43-character line gives count 21 and must state 16 data bytes. The minimum of 11
    // characters keeps count - 5 from going below 0.
    if (count != size_t{record.Length()} + 5) {
        fail("length field says " + std::to_string(record.Length()) +
             " data bytes, the line holds " + std::to_string(count - 5));
    }
    // For the record 00 00 00 01 FF the sum is 0x100, whose low byte is 0; with FE as the last
    // byte it would be 0xFF and be reported.
    if (const uint8_t sum = HexText::Sum(record.bytes.data(), count); sum != 0) {
        char what[32];
        std::snprintf(what, sizeof what, "checksum error (sum 0x%02X)", sum);
        fail(what);
    }
}

// Counts on upperAddress still being 0, as it is in a new object: data ahead of the first address
// record is placed from there.
void FileTypeHEX::Load(UserProgram& image)
{
    InputFile file;
    if (!file.Open(fileName)) {
        CORVANE_FAIL_DETAIL(8, "FileTypeHEX::Load", Detail("cannot open: " + file.Error()));
    }
    progress.SetRange(0, static_cast<int32_t>(std::min<uint64_t>(file.Size(), INT32_MAX)));
    const ProgressReset reset(progress);
    TextLineReader reader(file, kMaxRecordLine);
    Record record;
    DataRun run(image);
    // A 1 MiB file reports about every 4096 bytes; below 256 bytes the division gives 0, hence the
    // minimum of 1.
    const uint64_t progressStep = std::max<uint64_t>(file.Size() / kProgressSteps, 1);
    uint64_t nextProgress = progressStep;
    bool expected = false;
    for (;;) {
        uint64_t lineNumber = 0;
        const uint64_t lineStart = reader.Position();
        // Looks ahead far enough for the longest record with CR LF. Nothing is consumed until
        // SkipLine, so a declined record is read again in full by ReadLine.
        if (const size_t taken = DecodeRecord(reader.Peek(kMaxRecordLine + 2), record)) {
            reader.SkipLine(taken);
            lineNumber = reader.LineNumber();
        } else {
            std::string_view line;
            switch (reader.ReadLine(line)) {
                case TextLineReader::Result::Line:
                    break;
                case TextLineReader::Result::ReadError:
                    CORVANE_FAIL_DETAIL(8, "FileTypeHEX::Load",
                                        Detail("cannot read: " + file.Error()));
                case TextLineReader::Result::TooLong:
                    CORVANE_FAIL_DETAIL(
                        13, "FileTypeHEX::ParseRecord",
                        LineDetail(reader.LineNumber(), "longer than any record (more than " +
                                                            std::to_string(kMaxRecordLine) +
                                                            " characters)"));
                case TextLineReader::Result::End:
                    // The file ended without its end-of-file record.
                    CORVANE_FAIL_DETAIL(13, "FileTypeHEX::Load", Detail("no end-of-file record"));
            }
            if (IsBlank(line)) {
                continue;
            }
            // Only trailing blanks are forgiven; a space before the ':' still fails in
            // ParseRecord. Some character remains, because blank lines were skipped above.
            while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) {
                line.remove_suffix(1);
            }
            lineNumber = reader.LineNumber();
            ParseRecord(line, lineNumber, record);
        }
        switch (record.Type()) {
            case kData: {
                // Added in 64 bits so that the top can be tested: 16 bytes at 0xFFFFFFF0 end
                // exactly at 2^32 and are accepted, 17 are refused.
                const uint64_t address = uint64_t{upperAddress} + record.Address();
                if (address + record.Length() > (uint64_t{1} << 32)) {
                    CORVANE_FAIL_DETAIL(
                        13, "FileTypeHEX::Load",
                        LineDetail(lineNumber, "data past the 4 GiB address space"));
                }
                if (!expected) {
                    // The rest of the file is most likely made of records like the first.
                    image.ExpectBytes((file.Size() - lineStart) / (reader.Position() - lineStart) *
                                      record.Length());
                    expected = true;
                }
                run.Add(static_cast<uint32_t>(address), record.Data(), record.Length());
                break;
            }
            case kEndOfFile:
                // DataRun does not flush on destruction, so without this the last run would be
                // lost. Text after the end record is not looked at.
                run.Flush();
                return;
            case kExtendedSegmentAddress:
            case kExtendedLinearAddress:
                if (record.Length() != 2) {
                    CORVANE_FAIL_DETAIL(
                        13, "FileTypeHEX::ParseRecord",
                        LineDetail(lineNumber, "address record type " + TypeText(record.Type()) +
                                                   " with " + std::to_string(record.Length()) +
                                                   " data bytes instead of 2"));
                }
                // Bytes 12 34 give 0x12340000 for a linear record and 0x12340 for a segment
                // record. The run needs no flush here: Add compares full addresses and carries on
                // if the data does.
                upperAddress = static_cast<uint32_t>(record.Data()[0] << 8 | record.Data()[1])
                               << (record.Type() == kExtendedLinearAddress ? 16 : 4);
                continue;  // address records take effect at once and report no progress
            case kStartSegmentAddress:
            case kStartLinearAddress:
                // Start addresses are accepted but not stored, so a later Save does not write
                // them.
                continue;
            default:
                CORVANE_FAIL_DETAIL(
                    13, "FileTypeHEX::ParseRecord",
                    LineDetail(lineNumber, "unknown record type " + TypeText(record.Type())));
        }
        if (reader.Position() >= nextProgress) {
            progress.SetPos(static_cast<int32_t>(std::min<uint64_t>(reader.Position(), INT32_MAX)));
            nextProgress = reader.Position() + progressStep;
        }
    }
}

void FileTypeHEX::Save(const UserProgram& image)
{
    const auto& blocks = image.Blocks();
    if (blocks.empty()) {
        CORVANE_FAIL_DETAIL(18, "FileTypeHEX::Save", Detail("the image holds no data to save"));
    }
    AtomicFileWriter out(fileName);
    if (!out.IsOpen()) {
        CORVANE_FAIL_DETAIL(8, "FileTypeHEX::Save", Detail(out.Error()));
    }
    progress.SetRange(0, static_cast<int32_t>(std::min<size_t>(blocks.size(), INT32_MAX)));
    const ProgressReset reset(progress);
    RecordWriter writer(out);
    for (size_t index = 0; index < blocks.size(); ++index) {
        const ProgramBlock& block = *blocks[index];
        if (IsConfigurationBlock(block)) {
            writer.WriteData(block.start, block.data(), kConfigurationRecordLength);
        } else {
            // A block of 40 bytes at 0x1FFF8 first gets an 8-byte record up to the boundary, then
            // two full ones from 0x20000. Each round moves offset forward by at least one byte, so
            // the loop ends.
            for (int32_t offset = 0; offset < block.length;) {
                const uint32_t address = block.start + static_cast<uint32_t>(offset);
                // A record never runs over a 64 KiB boundary: its address has 16 bits. Up to
                // the boundary or the block's end: 16-byte records, then one shorter.
                const int32_t span = std::min(block.length - offset,
                                              static_cast<int32_t>(0x10000 - (address & 0xFFFF)));
                if (span >= 16) {
                    writer.WriteFullRecords(address, block.data() + offset,
                                            static_cast<size_t>(span / 16));
                    // Advances by whole records only; a remainder, such as 8 of 40 bytes, is left
                    // for the next round.
                    offset += span / 16 * 16;
                } else {
                    writer.WriteData(address, block.data() + offset, static_cast<size_t>(span));
                    offset += span;
                }
            }
        }
        // Progress counts blocks, matching the range set above, not bytes.
        progress.SetPos(static_cast<int32_t>(std::min<size_t>(index, INT32_MAX)));
    }
    out.Write(kEndRecord);
    // Failed writes are not noticed earlier; until this succeeds the old file is still in place.
    if (!out.Commit()) {
        CORVANE_FAIL_DETAIL(8, "FileTypeHEX::Save", Detail(out.Error()));
    }
}
