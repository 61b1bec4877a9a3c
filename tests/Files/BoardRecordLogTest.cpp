/*
 * Checks what goes into a board's record: the SHA-256 digest, the hash of a loaded program image
 * and the JSON line. The digest is tried on plain text, the image hash on small files that
 * UserProgram loads, and the line on a record filled in by hand. Only strings are compared; no
 * board is used.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Files/BoardRecordLog.h"
#include "NullProgressSink.h"
#include "RecordText.h"
#include "Sha256.h"
#include "TestFiles.h"
#include "UserProgram.h"

namespace {

// The last piece may be shorter: 1000000 bytes in pieces of 63 make 15873 full pieces and one of 1
// byte. An empty text adds nothing before the digest is taken. `piece` must be above 0, or the
// loop would not advance.
std::string HashOf(const std::string& text, std::size_t piece)
{
    Sha256 hash;
    for (std::size_t at = 0; at < text.size(); at += piece) {
        hash.Add(reinterpret_cast<const std::uint8_t*>(text.data()) + at,
                 std::min(piece, text.size() - at));
    }
    return hash.HexDigest();
}

// The digests of the standard's examples, whatever pieces the bytes come in.
TEST(Sha256, GivesTheKnownDigests)
{
    // The third text is 56 bytes long, which leaves too little of a 64-byte block for the padding
    // and length, so a second block is needed.
    const struct {
        std::string text;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) {
        // SHA-256 works on 64-byte blocks: 63 falls just short of one, 64 fills it exactly, and
        // 1000 spans 15 blocks with 40 bytes left over.
        for (const std::size_t piece :
             {std::size_t{1}, std::size_t{63}, std::size_t{64}, std::size_t{1000}}) {
            EXPECT_EQ(HashOf(c.text, piece), c.digest) << c.text.size() << " in " << piece;
        }
    }
}

// The image's hash depends on its data, not on the file it came from.
TEST(BoardRecordLog, ImageHashIsTheSameForTheSameDataInAnyFormat)
{
    TempDir dir;
    const std::vector<std::uint8_t> data = {0x00, 0x0E, 0x92, 0x6E, 0x0B, 0x0E, 0x93, 0x6E};
    WriteFile(dir.File("a.hex"), HexRecord(0, 0, data) + "\n" + HexRecord(1, 0) + "\n");
    WriteFile(dir.File("a.bin"), std::string(data.begin(), data.end()));
    // The same eight bytes as a.hex, split into two records at addresses 0 and 4.
    WriteFile(dir.File("b.hex"), HexRecord(0, 0, {0x00, 0x0E, 0x92, 0x6E}) + "\n" +
                                     HexRecord(0, 4, {0x0B, 0x0E, 0x93, 0x6E}) + "\n" +
                                     HexRecord(1, 0) + "\n");
    WriteFile(dir.File("other.hex"), HexRecord(0, 0, {0x01}) + "\n" + HexRecord(1, 0) + "\n");
    const auto hash = [&dir](const char* name) {
        NullProgressSink progress;
        UserProgram program(progress);
        // Equal for each file, so the compared images differ only in the file they came from.
        program.requestedBlockSize = 256;
        program.Load(dir.File(name));
        return BoardRecordLog::ImageHash(program);
    };
    EXPECT_EQ(hash("a.hex"), hash("a.bin"));
    EXPECT_EQ(hash("a.hex"), hash("b.hex"));
    // Guards against a hash that ignores the data and would pass both checks above.
    EXPECT_NE(hash("a.hex"), hash("other.hex"));
}

TEST(BoardRecordLog, LineHoldsTheRecordAsJson)
{
    // The exit code is not set here, and the line shows it as 0.
    BoardRecord record;
    record.operation = "write";
    record.kind = 5;
    record.kindName = "TIKO 40P";
    record.path = "1-1.2";
    // The record holds single backslashes; the JSON line doubles them, and likewise puts a
    // backslash before the quotes in `file`.
    record.hardwareId = "USB\\VID_12BF&PID_00D0&REV_0100";
    record.chip = "18F4455";
    record.chipId = 4640;
    record.file = "a \"b\".hex";
    record.sha256 = std::string(64, 'a');
    record.bytes = 256;
    record.verified = true;
    // Written in seconds with three decimals: 2470 becomes 2.470.
    record.durationMs = 2470;
    record.message = "File sent!";
    // The second argument is in milliseconds since the Unix epoch: its last three digits, 024,
    // become the fraction .024 of the UTC time. Comparing the whole string also fixes the order of
    // the fields.
    EXPECT_EQ(BoardRecordLog::Line(record, 1797580129024),
              "{\"time\":\"2026-12-18T07:48:49.024Z\",\"operation\":\"write\",\"kind\":5,"
              "\"board\":\"TIKO 40P\",\"path\":\"1-1.2\","
              "\"hardware_id\":\"USB\\\\VID_12BF&PID_00D0&REV_0100\",\"chip\":\"18F4455\","
              "\"chip_id\":4640,\"file\":\"a \\\"b\\\".hex\",\"sha256\":\"" +
                  std::string(64, 'a') +
                  "\",\"bytes\":256,\"verified\":true,\"duration_s\":2.470,\"exit_code\":0,"
                  "\"message\":\"File sent!\"}");
}

}  // namespace
