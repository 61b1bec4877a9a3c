#include "Files/FileTypeS19.h"

#include <algorithm>

#include "Files/AtomicFileWriter.h"
#include "Files/HexText.h"
#include "Files/InputFile.h"
#include "Files/TextLineReader.h"
#include "USB/CorvaneException.h"
#include "UserProgram.h"

namespace {

// 'S', the type digit and the digits of count and 255 further bytes.
constexpr size_t kMaxRecordLine = 2 + 2 * 256;
// The count byte holds the title's length + 7 (address, ".s19", checksum).
constexpr size_t kMaxTitleLength = 248;
constexpr char kEndRecord[] = "S70500002000DA";

// Writes one record into `out`: "S", the type digit, the count, the given bytes,
// the checksum and CR LF. Bytes from index `lowerBegin` up to `lowerEnd` are
// written with lower-case digits. Returns the record's length in characters.
size_t FormatRecord(char* out, char type, const uint8_t* bytes, size_t length,
                    size_t lowerBegin = 0, size_t lowerEnd = 0)
{
    char* p = out;
    *p++ = 'S';
    *p++ = type;
    uint8_t sum = static_cast<uint8_t>(length + 1);
    p = HexText::PutByte(p, static_cast<uint8_t>(length + 1));
    for (size_t i = 0; i < length; ++i) {
        sum = static_cast<uint8_t>(sum + bytes[i]);
        p = HexText::PutByte(p, bytes[i], i >= lowerBegin && i < lowerEnd);
    }
    p = HexText::PutByte(p, static_cast<uint8_t>(~sum));
    *p++ = '\r';
    *p++ = '\n';
    return static_cast<size_t>(p - out);
}

// The file name without its folder and without its extension.
std::string Title(const std::string& fileName)
{
    const size_t slash = fileName.find_last_of('/');
    std::string title = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
    const size_t dot = title.find_last_of('.');
    if (dot != std::string::npos) {
        title.erase(dot);
    }
    return title;
}

}  // namespace

FileTypeS19::FileTypeS19(std::string name, ProgressSink& sink) : FileType(std::move(name), sink) {}

uint8_t FileTypeS19::HexVal(char c)
{
    const int value = HexText::DigitValue(c);
    if (value < 0) {
        CORVANE_FAIL(12, "FileTypeS19::HexVal");
    }
    return static_cast<uint8_t>(value);
}

bool FileTypeS19::ReadLine(TextLineReader& reader, Record& record)
{
    std::string_view line;
    switch (reader.ReadLine(line)) {
        case TextLineReader::Result::Line:
            break;
        case TextLineReader::Result::End:
            return false;
        case TextLineReader::Result::TooLong:
            CORVANE_FAIL(12, "FileTypeS19::ReadLine");
        case TextLineReader::Result::ReadError:
            CORVANE_FAIL(8, "FileTypeS19::ReadLine");
    }
    if (line.size() < 10) {
        CORVANE_FAIL(11, "FileTypeS19::ReadLine");
    }
    if (line[0] != 'S') {
        CORVANE_FAIL(12, "FileTypeS19::ReadLine");
    }
    size_t addressLength = 4;
    switch (line[1]) {
        case '0':
            record.kind = Kind::Header;
            addressLength = 2;
            break;
        case '3':
            record.kind = Kind::Data;
            break;
        case '7':
            record.kind = Kind::End;
            break;
        default:
            CORVANE_FAIL(10, "FileTypeS19::ReadLine");
    }
    if (line.size() % 2 != 0) {
        CORVANE_FAIL(12, "FileTypeS19::ReadLine");
    }
    uint8_t bytes[256];
    const size_t count = (line.size() - 2) / 2;
    if (const auto bad = HexText::DecodePairs(line.data() + 2, count, bytes); bad >= 0) {
        HexVal(line[2 + static_cast<size_t>(bad)]);
    }
    // The count byte must give exactly the bytes that follow it, and at least
    // the address and the checksum.
    if (bytes[0] != count - 1 || bytes[0] < addressLength + 1) {
        CORVANE_FAIL(12, "FileTypeS19::ReadLine");
    }
    uint8_t sum = 0;
    for (size_t i = 0; i < count; ++i) {
        sum = static_cast<uint8_t>(sum + bytes[i]);
    }
    if (sum != 0xFF) {
        CORVANE_FAIL(9, "FileTypeS19::ReadLine");
    }
    record.address = 0;
    if (record.kind != Kind::Header) {
        record.address = static_cast<uint32_t>(bytes[1]) << 24 |
                         static_cast<uint32_t>(bytes[2]) << 16 |
                         static_cast<uint32_t>(bytes[3]) << 8 | bytes[4];
    }
    record.dataCount = bytes[0] - addressLength - 1;
    std::copy_n(bytes + 1 + addressLength, record.dataCount, record.data.begin());
    return true;
}

void FileTypeS19::Load(UserProgram& image)
{
    InputFile file;
    if (!file.Open(fileName)) {
        CORVANE_FAIL(8, "FileTypeS19::Load");
    }
    TextLineReader reader(file, kMaxRecordLine);
    Record record;
    while (ReadLine(reader, record) && record.kind != Kind::End) {
        if (record.kind != Kind::Data || record.dataCount == 0) {
            continue;
        }
        const uint64_t last = uint64_t{record.address} + record.dataCount - 1;
        if (last > UINT32_MAX) {
            CORVANE_FAIL(12, "FileTypeS19::Load");
        }
        image.WriteBytes(record.data.data(), record.dataCount, record.address);
    }
}

void FileTypeS19::Save(const UserProgram& image)
{
    const std::string title = Title(fileName);
    if (title.size() > kMaxTitleLength) {
        CORVANE_FAIL(14, "FileTypeS19::Save");
    }
    const auto& blocks = image.Blocks();
    if (blocks.empty()) {
        CORVANE_FAIL(18, "FileTypeS19::Save");
    }
    AtomicFileWriter out(fileName);
    if (!out.IsOpen()) {
        CORVANE_FAIL(8, "FileTypeS19::Save");
    }
    char line[kMaxRecordLine + 2];
    // Header: address 0000, the title in lower-case digits, then the text ".s19".
    std::string header(2, '\0');
    header.append(title);
    header.append(".s19");
    out.Write(line, FormatRecord(line, '0', reinterpret_cast<const uint8_t*>(header.data()),
                                 header.size(), 2, 2 + title.size()));

    uint8_t bytes[4 + 16];
    for (const auto& block : blocks) {
        for (int32_t offset = 0; offset < block->length; offset += 16) {
            const uint32_t address = block->start + static_cast<uint32_t>(offset);
            const size_t length = static_cast<size_t>(std::min(16, block->length - offset));
            bytes[0] = static_cast<uint8_t>(address >> 24);
            bytes[1] = static_cast<uint8_t>(address >> 16);
            bytes[2] = static_cast<uint8_t>(address >> 8);
            bytes[3] = static_cast<uint8_t>(address);
            std::copy_n(block->data + offset, length, bytes + 4);
            out.Write(line, FormatRecord(line, '3', bytes, 4 + length));
        }
    }
    out.Write(kEndRecord);
    if (!out.Commit()) {
        CORVANE_FAIL(8, "FileTypeS19::Save");
    }
}
