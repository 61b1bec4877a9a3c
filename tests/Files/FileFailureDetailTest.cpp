/*
 * Checks what a caller learns when an image cannot be loaded or saved: a fixed failure code, the
 * fixed text for that code, and a detail string that starts with the path. FailureOf turns a
 * thrown CorvaneException into a value, so a test can compare its fields after the call has
 * unwound. The load test walks a table, writing each row's content to a temporary folder and
 * reading it with a new image; the other tests cover a folder, an oversized binary and saving. The
 * extension of the file name picks the format, so the names are part of each case.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "NullProgressSink.h"
#include "RecordText.h"
#include "TestFiles.h"
#include "USB/framework/CorvaneException.h"
#include "UserProgram.h"

namespace {

const std::string kHexGood =
    HexRecord(0, 0x100, {1, 2, 3, 4}) + "\n" + HexRecord(0, 0x104, {5}) + "\n";
const std::string kHexEnd = ":00000001FF\n";
// The last argument of S19Record is the address size in bytes, 2 for this S0 header. The header
// does not count as data, so the text holds one data record, which the record count row relies on.
const std::string kS19Good = S19Record('0', 0, {'t'}, 2) + "\n" + S19Record('3', 0x200, {1}) + "\n";
const std::string kS19End = "S70500002000DA\n";

// Runs `action` and returns the failure it raised (none when it raised nothing).
template <class Action>
std::optional<CorvaneException> FailureOf(Action&& action)
{
    // Only CorvaneException becomes a value; an exception of another type passes through and fails
    // the test.
    try {
        action();
    } catch (const CorvaneException& failure) {
        return failure;
    }
    return std::nullopt;
}

struct LoadCase {
    const char* what;
    const char* name;                    // file name in the test folder
    std::optional<std::string> content;  // none: the file does not exist
    // 8 when the file cannot be opened, 13 for damage in a HEX file, 9 to 12 for S19 damage
    // depending on its kind.
    int code;
    // A checksum detail gives the low byte of the sum over the record, checksum included:
    // 04+01+04+00+01+02+03+04+EA leaves 0xFD where HEX needs 0x00, and the S19 row leaves 0x24
    // where 0xFF is needed.
    std::string detail;  // after "<path>: "
};

// Each fault of each reader: the failure code stays the fixed one, and the detail names
// the file and, for a damaged line, its number and what is wrong with it.
TEST(FileFailureDetail, LoadFailuresNameTheFileTheLineAndTheFault)
{
    const LoadCase cases[] = {
        {"hex checksum", "c.hex", kHexGood + ":0401040001020304EA\n" + kHexEnd, 13,
         "line 3: checksum error (sum 0xFD)"},
        {"hex unknown type", "t.hex", kHexGood + HexRecord(6, 0, {}) + "\n" + kHexEnd, 13,
         "line 3: unknown record type 06"},
        {"hex type 10", "t10.hex", kHexGood + HexRecord(0x10, 0x104, {1}) + "\n" + kHexEnd, 13,
         "line 3: unknown record type 10"},
        {"hex non-digit", "d.hex", kHexGood + ":04010400010G0304EE\n" + kHexEnd, 13,
         "line 3: not a hex digit 'G' at column 13"},
        {"hex non-digit in a 16-byte record", "d16.hex",
         kHexGood + ":10010000000102030405060708g90A0B0C0D0E0FE7\n" + kHexEnd, 13,
         "line 3: not a hex digit 'g' at column 28"},
        {"hex length", "l.hex", kHexGood + ":0501040001020304E8\n" + kHexEnd, 13,
         "line 3: length field says 5 data bytes, the line holds 4"},
        {"hex short", "s.hex", kHexGood + ":00000001\n" + kHexEnd, 13,
         "line 3: too short for a record (9 characters)"},
        {"hex no colon", "n.hex", kHexGood + "\n0401040001020304EE\n" + kHexEnd, 13,
         "line 4: does not start with ':'"},
        {"hex odd digits", "o.hex", kHexGood + ":0401040001020304EE0\n" + kHexEnd, 13,
         "line 3: odd number of hex digits (19)"},
        {"hex address record size", "a.hex", kHexGood + HexRecord(4, 0, {1}) + "\n" + kHexEnd, 13,
         "line 3: address record type 04 with 1 data bytes instead of 2"},
        {"hex too long", "g.hex", ":" + std::string(600, '0') + "\n" + kHexEnd, 13,
         "line 1: longer than any record (more than 521 characters)"},
        {"hex past 4 GiB", "p.hex", ":02000004FFFFFC\n" + HexRecord(0, 0xFFFE, {1, 2, 3}) + "\n",
         13, "line 2: data past the 4 GiB address space"},
        {"hex no end record", "e.hex", kHexGood, 13, "no end-of-file record"},
        {"hex missing", "none.hex", std::nullopt, 8, "cannot open: No such file or directory"},
        {"s19 checksum", "c.s19", kS19Good + "S30900000300010203040E\n" + kS19End, 9,
         "line 3: checksum error (sum 0x24)"},
        {"s19 type", "t.s19", kS19Good + S19Record('4', 1, {}, 2) + "\n", 10,
         "line 3: unsupported record type S4"},
        {"s19 record count", "r.s19", kS19Good + S19Record('5', 2, {}, 2) + "\n", 12,
         "line 3: record count says 2, the file holds 1 data records"},
        {"s19 short", "s.s19", kS19Good + "S3050000\n", 11,
         "line 3: too short for a record (8 characters)"},
        {"s19 no S", "n.s19", kS19Good + "X30500000300F7\n", 12, "line 3: does not start with 'S'"},
        {"s19 count", "k.s19", kS19Good + "S30A0000030001020304EA\n", 12,
         "line 3: count field says 10 bytes, the line holds 9"},
        {"s19 count below address", "b.s19", kS19Good + "S3030000FC\n", 12,
         "line 3: count field 3 leaves no room for the address and checksum"},
        {"s19 odd digits", "o.s19", kS19Good + S19Record('3', 0x300, {1}) + "0\n", 12,
         "line 3: odd number of hex digits (15)"},
        {"s19 non-digit", "d.s19", kS19Good + "S30900000300010G0304E9\n", 12,
         "line 3: not a hex digit 'G' at column 16"},
        {"s19 non-digit in a 16-byte record", "d16.s19",
         kS19Good + "S315000003000001020304050607@8090A0B0C0D0E0FD6\n" + kS19End, 12,
         "line 3: not a hex digit '@' at column 29"},
        {"s19 too long", "g.s19", kS19Good + "S3" + std::string(600, '0') + "\n", 12,
         "line 3: longer than any record (more than 514 characters)"},
        {"s19 missing", "none.s19", std::nullopt, 8, "cannot open: No such file or directory"},
        {"bin missing", "none.bin", std::nullopt, 8, "cannot open: No such file or directory"},
    };
    // One folder serves all rows, so file names must differ, and a row without content needs a
    // name no other row writes.
    TempDir dir;
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.File(c.name);
        if (c.content) {
            WriteFile(path, *c.content);
        }
        NullProgressSink progress;
        UserProgram image(progress);
        image.requestedBlockSize = 256;
        image.requestedBlockSize = 256;
        const auto failure = FailureOf([&] { image.Load(path); });
        // ASSERT_TRUE leaves the test here, since reading an empty optional below would be
        // undefined.
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->code, c.code);
        EXPECT_EQ(failure->message, GetFailureText(c.code));
        EXPECT_EQ(failure->detail, path + ": " + c.detail);
        // Many rows hold valid records before the fault, so this shows that a failed load keeps
        // nothing it had already parsed.
        EXPECT_TRUE(image.IsEmpty());
    }
}

TEST(FileFailureDetail, FolderAndOversizedBinaryAreNamed)
{
    TempDir dir;
    std::filesystem::create_directory(dir.File("folder.hex"));
    NullProgressSink progress;
    UserProgram image(progress);
    image.requestedBlockSize = 256;
    auto failure = FailureOf([&] { image.Load(dir.File("folder.hex")); });
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->code, 8);
    EXPECT_EQ(failure->detail, dir.File("folder.hex") + ": cannot open: Is a directory");

    // A sparse file one byte past 4 GiB: refused before anything is read.
    WriteFile(dir.File("big.bin"), "");
    std::filesystem::resize_file(dir.File("big.bin"), (uint64_t{1} << 32) + 1);
    failure = FailureOf([&] { image.Load(dir.File("big.bin")); });
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->code, 53);
    EXPECT_EQ(failure->detail, dir.File("big.bin") + ": larger than the 4 GiB address space");
}

TEST(FileFailureDetail, SaveFailuresNameTheFileAndTheReason)
{
    TempDir dir;
    NullProgressSink progress;
    UserProgram image(progress);
    image.requestedBlockSize = 256;
    // The image must still be empty here; loading in.hex further down gives it data for the later
    // cases.
    for (const char* name : {"out.hex", "out.s19", "out.bin"}) {
        SCOPED_TRACE(name);
        const std::string path = dir.File(name);
        auto failure = FailureOf([&] { image.Save(path); });
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->code, 18);
        EXPECT_EQ(failure->detail, path + ": the image holds no data to save");
    }
    WriteFile(dir.File("in.hex"), kHexGood + kHexEnd);
    image.Load(dir.File("in.hex"));
    for (const char* name : {"missing/out.hex", "missing/out.s19", "missing/out.bin"}) {
        SCOPED_TRACE(name);
        const std::string path = dir.File(name);
        const auto failure = FailureOf([&] { image.Save(path); });
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->code, 8);
        EXPECT_EQ(failure->detail, path + ": cannot create: No such file or directory");
    }
    // The name is 249 + 4 = 253 characters, within the usual limit of 255 for a file name, so the
    // refusal comes from the S0 header: its count byte allows 255, less 2 address bytes, 1
    // checksum byte and 4 for ".s19", which leaves 248.
    const std::string longName = dir.File(std::string(249, 'n') + ".s19");
    const auto failure = FailureOf([&] { image.Save(longName); });
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->code, 14);
    EXPECT_EQ(failure->detail,
              longName + ": a name of 249 characters, the header holds at most 248");
}

}  // namespace
