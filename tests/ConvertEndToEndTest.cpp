// Runs the real corvane executable and checks its conversions byte for byte
// against srec_cat from Debian's srecord package.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>

#include "TestFiles.h"

namespace {

const std::string kCorvane = CORVANE_BINARY_DIR "/corvane";

// Runs a shell command; returns its exit code.
int Shell(const std::string& command)
{
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Equal files, or where they first differ (binary content is too long to print).
::testing::AssertionResult SameContent(const std::string& actualPath, const std::string& expected)
{
    const std::string actual = ReadFile(actualPath);
    if (actual == expected) {
        return ::testing::AssertionSuccess();
    }
    size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) {
        ++at;
    }
    return ::testing::AssertionFailure()
           << actualPath << " has " << actual.size() << " bytes, expected " << expected.size()
           << "; first difference at offset " << at;
}

std::string Quote(const std::string& path)
{
    return "'" + path + "'";
}

class ConvertEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (Shell("command -v srec_cat >/dev/null") != 0) {
            GTEST_SKIP() << "srec_cat (Debian package srecord) is not installed";
        }
    }

    int Convert(const std::string& in, const std::string& out)
    {
        return Shell(Quote(kCorvane) + " --convert " + Quote(dir.File(in)) + " " +
                     Quote(dir.File(out)) + " 2>" + Quote(dir.File("stderr.txt")));
    }

    void SrecCat(const std::string& arguments)
    {
        ASSERT_EQ(Shell("cd " + Quote(dir.Path().string()) + " && srec_cat " + arguments), 0)
            << arguments;
    }

    // Random pieces at these addresses, as a binary input for srec_cat.
    void MakePieces()
    {
        WriteFile(dir.File("a.raw"), AsString(RandomBytes(3000, 11)));
        WriteFile(dir.File("b.raw"), AsString(RandomBytes(700, 12)));
        WriteFile(dir.File("c.raw"), AsString(RandomBytes(14, 13)));
    }

    // srec_cat's binary image of `input` from the first to the end of the last
    // 256-byte block the data touch, 0xFF in the gaps.
    void ReferenceBinary(const std::string& input, const std::string& format)
    {
        SrecCat(input + " " + format +
                " -fill 0xFF 0x800 0x300100 -offset -0x800 -o ref.bin -binary");
    }

    TempDir dir;
};

constexpr const char* kPieces =
    "a.raw -binary -offset 0x800 b.raw -binary -offset 0x1FF10 c.raw -binary -offset 0x300000";

}  // namespace

TEST_F(ConvertEndToEnd, HexAndS19ToBinMatchSrecCat)
{
    const struct {
        const char* input;
        const char* format;
        const char* writeOptions;  // srec_cat's options for writing the input
    } cases[] = {
        {"in.hex", "-intel", "-address-length=4 -execution-start-address=0x800"},
        {"in.s19", "-motorola",
         "-address-length=4 -disable=data-count -execution-start-address=0x800"},
    };
    MakePieces();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        SrecCat(std::string(kPieces) + " -o " + c.input + " " + c.format + " " + c.writeOptions);
        ASSERT_EQ(Convert(c.input, "out.bin"), 0) << ReadFile(dir.File("stderr.txt"));
        ReferenceBinary(c.input, c.format);
        EXPECT_TRUE(SameContent(dir.File("out.bin"), ReadFile(dir.File("ref.bin"))));
    }
}

TEST_F(ConvertEndToEnd, BinToHexToBinMatchesSrecCat)
{
    // A whole number of blocks comes back unchanged; a partial last block comes
    // back filled up to the block's end with 0xFF.
    for (const size_t size : {size_t{65536 + 4096}, size_t{5000}}) {
        SCOPED_TRACE(size);
        const std::string content = AsString(RandomBytes(size, static_cast<uint32_t>(size)));
        WriteFile(dir.File("in.bin"), content);
        ASSERT_EQ(Convert("in.bin", "mid.hex"), 0) << ReadFile(dir.File("stderr.txt"));
        ASSERT_EQ(Convert("mid.hex", "out.bin"), 0) << ReadFile(dir.File("stderr.txt"));
        SrecCat("mid.hex -intel -o ref.bin -binary");
        const std::string padded = content + std::string((256 - size % 256) % 256, '\xFF');
        EXPECT_TRUE(SameContent(dir.File("ref.bin"), padded));
        EXPECT_TRUE(SameContent(dir.File("out.bin"), padded));
    }
}

TEST_F(ConvertEndToEnd, S19WrittenByCorvaneReadsBackInSrecCat)
{
    MakePieces();
    SrecCat(std::string(kPieces) + " -o in.hex -intel -address-length=4");
    ASSERT_EQ(Convert("in.hex", "out.s19"), 0) << ReadFile(dir.File("stderr.txt"));
    ReferenceBinary("out.s19", "-motorola");
    ASSERT_EQ(Convert("in.hex", "out.bin"), 0);
    EXPECT_TRUE(SameContent(dir.File("out.bin"), ReadFile(dir.File("ref.bin"))));
}

TEST_F(ConvertEndToEnd, FailureGivesCodeAndMessageOnStandardError)
{
    WriteFile(dir.File("bad.hex"), ":0400000001020304F1\n");
    EXPECT_EQ(Convert("bad.hex", "out.bin"), 13);
    EXPECT_EQ(ReadFile(dir.File("stderr.txt")),
              "corvane: Not a valid HEX file, file may be corrupted. (13): " + dir.File("bad.hex") +
                  ": line 1: checksum error (sum 0xFF)\n");
    EXPECT_FALSE(std::filesystem::exists(dir.File("out.bin")));
}
