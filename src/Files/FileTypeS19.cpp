/*
 * Turns S-record text into image bytes and back. Load pulls records one at a time through
 * ReadLine, which tries the quick DecodeRecord on the text ahead and leaves whatever that refuses
 * to ReadWholeLine; both paths fill the same Record and finish with Interpret. Data records pass
 * through a DataRun into the image, and the run is flushed after the loop. Save sends the image's
 * blocks through a RecordLineWriter into an AtomicFileWriter, whose Commit comes last. The checks
 * rely on CORVANE_FAIL_DETAIL not returning.
 */
#include "Files/FileTypeS19.h"

#include <algorithm>
#include <cstdio>

#include "Files/AtomicFileWriter.h"
#include "Files/DataRun.h"
#include "Files/HexText.h"
#include "Files/InputFile.h"
#include "Files/RecordLineWriter.h"
#include "Files/TextLineReader.h"
#include "USB/framework/CorvaneException.h"
#include "UserProgram.h"

namespace {

// 'S', the type digit and the digits of count and 255 further bytes.
constexpr size_t kMaxRecordLine = 2 + 2 * 256;
// The count byte holds the title's length + 7 (address, ".s19", checksum).
constexpr size_t kMaxTitleLength = 248;
// Count 05, address 00002000 and checksum DA, which bring the sum to 05 + 20 + DA = FF. The text
// carries no line end of its own.
constexpr char kEndRecord[] = "S70500002000DA";

// The head of a record: the count (address, data and checksum bytes) and the address.
struct RecordHead {
    // Address 0x1234 in 2 bytes with 16 data bytes gives 13 12 34. The address may take at most 4
    // bytes, the room left in `bytes`.
    RecordHead(uint32_t address, size_t addressLength, size_t dataLength)
        : length(1 + addressLength)
    {
        // The count leaves itself out but includes the checksum, and the cast keeps 8 bits, so the
        // three parts together must not exceed 255.
        bytes[0] = static_cast<uint8_t>(addressLength + dataLength + 1);
        for (size_t i = 0; i < addressLength; ++i) {
            bytes[1 + i] = static_cast<uint8_t>(address >> 8 * (addressLength - 1 - i));
        }
    }
    uint8_t bytes[5];
    size_t length;
};

// The file name without its folder and without its extension.
std::string Title(const std::string& fileName)
{
    const size_t slash = fileName.find_last_of('/');
    std::string title = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
    // Searched after the folder is cut off, so a dot in a folder name does not matter. Only the
    // last extension goes: "a.b/c.d.s19" becomes "c.d".
    const size_t dot = title.find_last_of('.');
    if (dot != std::string::npos) {
        title.erase(dot);
    }
    return title;
}

}  // namespace

FileTypeS19::FileTypeS19(std::string name, ProgressSink& sink) : FileType(std::move(name), sink) {}

uint8_t FileTypeS19::HexVal(char c, const std::string& detail)
{
    const int value = HexText::DigitValue(c);
    if (value < 0) {
        CORVANE_FAIL_DETAIL(12, "FileTypeS19::HexVal", detail);
    }
    return static_cast<uint8_t>(value);
}

// The 0 result covers both S4 and characters that are not digits, so callers need only one test
// before using the type as a table index.
size_t FileTypeS19::AddressLength(char type)
{
    // S0 header, S1-S3 data, S5-S6 record counts, S7-S9 ends; S4 is reserved.
    static constexpr uint8_t kLengths[10] = {2, 2, 3, 4, 0, 2, 3, 4, 3, 2};
    return type >= '0' && type <= '9' ? kLengths[type - '0'] : 0;
}

// `bytes` needs room for 256 bytes, the count byte and up to 255 more. It may be overwritten even
// when the result is 0.
size_t FileTypeS19::DecodeRecord(std::string_view text, uint8_t* bytes)
{
    // The shortest record has 10 characters: 'S', the type, and two digits each for the count, two
    // address bytes and the checksum.
    if (text.size() < 10 || text[0] != 'S') {
        return 0;
    }
    const size_t addressLength = AddressLength(text[1]);
    const int count = HexText::PairValue(text.data() + 2);
    // PairValue gives -1 for a bad digit; comparing as int lets this test refuse that too, where
    // an unsigned comparison would take it for a huge count.
    if (addressLength == 0 || count < static_cast<int>(addressLength) + 1) {
        return 0;
    }
    // A count of 0x13 puts the line end at index 4 + 2 * 19 = 42.
    const size_t end = 4 + 2 * static_cast<size_t>(count);
    size_t taken = 0;
    if (text.size() > end && text[end] == '\n') {
        taken = end + 1;
    } else if (text.size() > end + 1 && text[end] == '\r' && text[end + 1] == '\n') {
        taken = end + 2;
    } else {
        return 0;
    }
    const size_t pairs = 1 + static_cast<size_t>(count);  // the count byte and what it counts
    uint8_t sum = 0;
    // The checksum is the complement of the other bytes' sum, so a sound record adds up to FF:
    // S5030002FA gives 03 + 00 + 02 + FA.
    return HexText::DecodeSummed(text.data() + 2, pairs, bytes, sum) && sum == 0xFF ? taken : 0;
}

// Callers have already checked that the type has an address length and that the count covers
// address and checksum; otherwise the table index or the subtraction for dataCount would go out of
// range.
void FileTypeS19::Interpret(char type, Record& record)
{
    // S0 header, S1-S3 data, S5-S6 record counts, S7-S9 ends (S4 is never decoded).
    static constexpr Kind kKinds[10] = {Kind::Header, Kind::Data,  Kind::Data,  Kind::Data,
                                        Kind::End,    Kind::Count, Kind::Count, Kind::End,
                                        Kind::End,    Kind::End};
    record.kind = kKinds[type - '0'];
    record.addressLength = AddressLength(type);
    // The address field is big-endian, 2 to 4 bytes after the count byte.
    const uint8_t* field = record.bytes.data() + 1;
    // Four bytes are taken whatever the address length, and the shift below drops the surplus. For
    // S1 with address 1234 and data AB CD, 0x1234ABCD >> 16 leaves 0x1234.
    record.address = uint32_t{field[0]} << 24 | uint32_t{field[1]} << 16 |
                     uint32_t{field[2]} << 8 | field[3];
    record.address >>= 8 * (4 - record.addressLength);
    record.dataCount = record.bytes[0] - record.addressLength - 1;
}

bool FileTypeS19::ReadLine(TextLineReader& reader, Record& record) const
{
    // The 2 extra characters leave room for CR LF after the longest record.
    const std::string_view ahead = reader.Peek(kMaxRecordLine + 2);
    if (const size_t taken = DecodeRecord(ahead, record.bytes.data())) {
        reader.SkipLine(taken);
        // `ahead` is still read here, so the peeked text must stay valid across SkipLine.
        Interpret(ahead[1], record);
        return true;
    }
    return ReadWholeLine(reader, record);
}

bool FileTypeS19::ReadWholeLine(TextLineReader& reader, Record& record) const
{
    uint8_t* const bytes = record.bytes.data();
    std::string_view line;
    const auto result = reader.ReadLine(line);
    const uint64_t lineNumber = reader.LineNumber();
    const auto fail = [&](int code, const std::string& what) {
        CORVANE_FAIL_DETAIL(code, "FileTypeS19::ReadLine", LineDetail(lineNumber, what));
    };
    switch (result) {
        case TextLineReader::Result::Line:
            break;
        case TextLineReader::Result::End:
            return false;
        case TextLineReader::Result::TooLong:
            fail(12, "longer than any record (more than " + std::to_string(kMaxRecordLine) +
                         " characters)");
            break;
        case TextLineReader::Result::ReadError:
            CORVANE_FAIL_DETAIL(8, "FileTypeS19::ReadLine",
                                Detail("cannot read: " + reader.Error()));
    }
    if (line.size() < 10) {
        fail(11, "too short for a record (" + std::to_string(line.size()) + " characters)");
    }
    if (line[0] != 'S') {
        fail(12, "does not start with 'S'");
    }
    const size_t addressLength = AddressLength(line[1]);
    if (addressLength == 0) {
        fail(10, "unsupported record type S" + std::string(1, line[1]));
    }
    if (line.size() % 2 != 0) {
        fail(12, "odd number of hex digits (" + std::to_string(line.size() - 2) + ")");
    }
    // Counts the count byte too. The reader's limit of 514 characters makes this at most 256, the
    // size of `bytes`.
    const size_t count = (line.size() - 2) / 2;
    // Unlike DecodeSummed, DecodePairs tells where the bad character is. The index starts after
    // 'S' and the type, so index 0 is column 3, counted from 1.
    if (const auto bad = HexText::DecodePairs(line.data() + 2, count, bytes); bad >= 0) {
        const size_t column = 3 + static_cast<size_t>(bad);
        // The character is known to be no digit, so this call serves only to raise failure 12.
        HexVal(line[column - 1],
               LineDetail(lineNumber, "not a hex digit '" + std::string(1, line[column - 1]) +
                                          "' at column " + std::to_string(column)));
    }
    // The count byte must give exactly the bytes that follow it, and at least
    // the address and the checksum.
    if (bytes[0] != count - 1) {
        fail(12, "count field says " + std::to_string(bytes[0]) + " bytes, the line holds " +
                     std::to_string(count - 1));
    }
    if (bytes[0] < addressLength + 1) {
        fail(12, "count field " + std::to_string(bytes[0]) + " leaves no room for the address " +
                     "and checksum");
    }
    if (const uint8_t sum = HexText::Sum(bytes, count); sum != 0xFF) {
        char what[32];
        std::snprintf(what, sizeof what, "checksum error (sum 0x%02X)", sum);
        fail(9, what);
    }
    Interpret(line[1], record);
    return true;
}

void FileTypeS19::Load(UserProgram& image)
{
    InputFile file;
    if (!file.Open(fileName)) {
        CORVANE_FAIL_DETAIL(8, "FileTypeS19::Load", Detail("cannot open: " + file.Error()));
    }
    TextLineReader reader(file, kMaxRecordLine);
    Record record;
    DataRun run(image);
    uint64_t dataRecords = 0;
    bool expected = false;
    // Stops at the first end record or at the end of the file, so an end record is not required.
    // `lineStart` advances after `continue` as well.
    for (uint64_t lineStart = 0; ReadLine(reader, record) && record.kind != Kind::End;
         lineStart = reader.Position()) {
        // The count is compared modulo the field's width: after 70000 data records an S5 must say
        // 70000 - 65536 = 4464.
        if (record.kind == Kind::Count) {
            // S5/S6 count the data records before them; a different count means lost records.
            const uint64_t counted = dataRecords & ((uint64_t{1} << (8 * record.addressLength)) - 1);
            if (record.address != counted) {
                CORVANE_FAIL_DETAIL(12, "FileTypeS19::Load",
                                    LineDetail(reader.LineNumber(),
                                               "record count says " +
                                                   std::to_string(record.address) +
                                                   ", the file holds " +
                                                   std::to_string(dataRecords) + " data records"));
            }
            continue;
        }
        if (record.kind != Kind::Data) {
            continue;
        }
        // Records without data bytes count as well, so this comes before the test that skips them.
        ++dataRecords;
        if (record.dataCount == 0) {
            continue;
        }
        // Computed in 64 bits so that it cannot wrap: one byte at 0xFFFFFFFF is accepted, two are
        // refused.
        const uint64_t last = uint64_t{record.address} + record.dataCount - 1;
        if (last > UINT32_MAX) {
            CORVANE_FAIL_DETAIL(
                12, "FileTypeS19::Load",
                LineDetail(reader.LineNumber(), "data past the 4 GiB address space"));
        }
        // Remaining size divided by this line's length, times its data bytes: 4800 characters in
        // lines of 48 with 16 bytes each give 1600.
        if (!expected) {
            // The rest of the file is most likely made of records like the first.
            image.ExpectBytes((file.Size() - lineStart) / (reader.Position() - lineStart) *
                              record.dataCount);
            expected = true;
        }
        run.Add(record.address, record.Data(), record.dataCount);
    }
    run.Flush();
}

void FileTypeS19::Save(const UserProgram& image)
{
    const std::string title = Title(fileName);
    // Both refusals, for the name and for an empty image, come before the output is opened.
    if (title.size() > kMaxTitleLength) {
        CORVANE_FAIL_DETAIL(
            14, "FileTypeS19::Save",
            Detail("a name of " + std::to_string(title.size()) +
                   " characters, the header holds at most " + std::to_string(kMaxTitleLength)));
    }
    const auto& blocks = image.Blocks();
    if (blocks.empty()) {
        CORVANE_FAIL_DETAIL(18, "FileTypeS19::Save", Detail("the image holds no data to save"));
    }
    AtomicFileWriter out(fileName);
    if (!out.IsOpen()) {
        CORVANE_FAIL_DETAIL(8, "FileTypeS19::Save", Detail(out.Error()));
    }
    // With base 0xFF the writer's checksum is 0xFF minus the sum, the form DecodeRecord tests for.
    RecordLineWriter lines(out, 0xFF);
    // Header: address 0000, the title in lower-case digits, then the text ".s19".
    const std::string header = title + ".s19";
    const RecordHead headerHead(0, 2, header.size());
    lines.Write("S0", headerHead.bytes, headerHead.length,
                reinterpret_cast<const uint8_t*>(header.data()), header.size(), title.size());

    // S3 records of 16 bytes, the last of a block shorter.
    for (const auto& block : blocks) {
        const auto length = static_cast<size_t>(block->length);
        const RecordHead full(block->start, 4, 16);
        // Writes only the whole records. A block of 40 bytes gives two here and one of 8 bytes at
        // start + 32 below; a block under 16 gives none here.
        lines.WriteRun("S3", full.bytes, full.length, 4, block->data(), length / 16);
        if (const size_t rest = length % 16; rest > 0) {
            const RecordHead last(block->start + static_cast<uint32_t>(length - rest), 4, rest);
            lines.Write("S3", last.bytes, last.length, block->data() + length - rest, rest);
        }
    }
    out.Write(kEndRecord);
    // The results of the writes above are not looked at one by one; this is the only check after
    // IsOpen.
    if (!out.Commit()) {
        CORVANE_FAIL_DETAIL(8, "FileTypeS19::Save", Detail(out.Error()));
    }
}
