/*
 * Checks how ProfileStringReader picks one value out of a file of [section] blocks and key=value
 * lines. Each test writes its text to a scratch file and reads a single key back. A missing file,
 * section or key gives an empty string, just as an empty value does, so callers cannot tell these
 * apart.
 */
#include <gtest/gtest.h>

#include <string>

#include "ScratchFolder.h"
#include "scripts/ProfileStringReader.h"

namespace {

class ProfileStringReaderTest : public ::testing::Test {
protected:
    ScratchFolder scratch;

    // Writes the same file anew at each call, so no content carries over between cases. The
    // default size of 30 leaves room for 29 characters.
    std::string Read(const std::string& content, const std::string& section, const std::string& key,
                     std::size_t bufferSize = 30)
    {
        const std::string path = scratch.Write("ppp_chip_script.cfg", content);
        return ProfileStringReader::Read(path, section, key, bufferSize);
    }
};

TEST_F(ProfileStringReaderTest, FindsKeysOfTheNamedSection)
{
    // Section and key names ignore letter case and surrounding blanks, and one matching pair of
    // quotes is taken off a value. The first match wins at both levels: the later "erase" is
    // ignored, and "extra" is not found because it stands in a second [18F4455] block.
    const std::string file =
        "; scripts per chip\n"
        "top=before any section\n"
        "[16F877A]\n"
        "erase=erase16\n"
        "prog = prog16a \n"
        "\tconfig\t=\tconfig16\t\n"
        "data=\n"
        "[ 18f4455 ]\r\n"
        "Erase=erase18\r\n"
        "PROG=\"quoted, with comma\"\r\n"
        "config='single'\r\n"
        "data=C:\\scripts\\a,b=c\r\n"
        "odd=\"unbalanced\r\n"
        "noequals\r\n"
        "erase=second key\r\n"
        "[18F4455]\n"
        "extra=second section\n";
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {"16F877A", "erase", "erase16"},
        {"16f877a", "PROG", "prog16a"},
        {"16F877A", "config", "config16"},
        {"16F877A", "data", ""},
        {"16F877A", "missing", ""},
        {"16F877A", "top", ""},
        {"18F4455", "erase", "erase18"},
        {"18F4455", "prog", "quoted, with comma"},
        {"18F4455", "config", "single"},
        {"18F4455", "data", "C:\\scripts\\a,b=c"},
        {"18F4455", "odd", "\"unbalanced"},
        {"18F4455", "noequals", ""},
        {"18F4455", "extra", ""},
        {"18F2550", "erase", ""},
        {"", "erase", ""},
    };
    for (const auto& [section, key, value] : cases) {
        EXPECT_EQ(Read(file, section, key), value) << section << "/" << key;
    }
}

TEST_F(ProfileStringReaderTest, KeepsAtMostBufferSizeLessOneCharacters)
{
    const std::string thirty = "abcdefghijklmnopqrstuvwxyz0123";
    EXPECT_EQ(Read("[c]\nk=" + thirty + "\n", "c", "k"), thirty.substr(0, 29));
    EXPECT_EQ(Read("[c]\nk=" + thirty.substr(0, 29) + "\n", "c", "k"), thirty.substr(0, 29));
    // The limit counts characters, not bytes: size 3 keeps two of them, which are four bytes.
    const std::string accents = "\xC3\xA9\xC3\xA9\xC3\xA9";  // three characters, six bytes
    EXPECT_EQ(Read("[c]\nk=" + accents, "c", "k", 3), "\xC3\xA9\xC3\xA9");
    EXPECT_EQ(Read("[c]\nk=abc", "c", "k", 1), "");
    EXPECT_EQ(Read("[c]\nk=abc", "c", "k", 0), "");
    // The literal is split because "\xFFb" would be read as one longer hexadecimal escape. The
    // invalid byte comes back as the UTF-8 replacement character.
    EXPECT_EQ(Read("[c]\nk=a\xFF"
                   "b",
                   "c", "k"),
              "a\xEF\xBF\xBD"
              "b");
}

TEST_F(ProfileStringReaderTest, UnreadableFileReadsNothing)
{
    EXPECT_EQ(ProfileStringReader::Read(scratch.Folder() + "missing.cfg", "c", "k", 30), "");
    EXPECT_EQ(ProfileStringReader::Read(scratch.Folder(), "c", "k", 30), "");
    EXPECT_EQ(Read("", "c", "k"), "");
    // A UTF-8 byte order mark before the first section is skipped.
    EXPECT_EQ(Read("\xEF\xBB\xBF[c]\nk=v", "c", "k"), "v");
}

}  // namespace
