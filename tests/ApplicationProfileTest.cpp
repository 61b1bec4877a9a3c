/*
 * Checks ApplicationProfile through real files: the order of user file and defaults, the text
 * forms of numbers and binary values, the per-user path and the error of a failed write. Most
 * tests work on a profile of their own in a temporary folder. The test of the user's file goes
 * through the shared current profile and puts the former one back at the end. Several checks read
 * the raw text, since the stored format matters as well as the values.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "ApplicationProfile.h"
#include "TestFiles.h"
#include "USB/TilecoreTestSupport.h"

namespace {

// A file that cannot be opened gives an empty string, so the searches in the tests then fail.
std::string FileText(const std::string& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ApplicationProfileTest, LayoutDefaultsAndOwnerOnlyFile)
{
    TempDir files;
    const std::string defaults = files.File("defaults.ini");
    std::ofstream(defaults) << "[Bluetooth]\nKey=1234\n";
    const std::string path = files.File("cfg/QuennelTek/Corvane.conf");
    ApplicationProfile profile(path, defaults);
    // The user's file does not exist yet, so this value can only come from the defaults.
    EXPECT_EQ(profile.GetString("Bluetooth", "Key"), "1234");
    profile.Write("Bluetooth", "Key", "5678");
    profile.Write("Bluetooth\\PV_UIDs", "00:12:6F:3A:15:00", "3");
    // Outer blanks, a semicolon, a backslash and a quote must all survive the round trip.
    profile.Write("Bluetooth", "Suffix", " a;b\\\"c ");
    EXPECT_EQ(profile.GetString("Bluetooth", "Key"), "5678");
    EXPECT_EQ(profile.GetInt("Bluetooth\\PV_UIDs", "00:12:6F:3A:15:00", 0), 3);
    EXPECT_EQ(profile.GetString("Bluetooth", "Suffix"), " a;b\\\"c ");
    EXPECT_EQ(profile.GetString("Bluetooth", "Prefix", "PV"), "PV");
    EXPECT_FALSE(profile.Read("Bluetooth", "Prefix"));
    const std::string text = FileText(path);
    // The part of the section after the backslash becomes a key prefix inside [Bluetooth], and
    // each colon is stored as %3A.
    EXPECT_NE(text.find("[Bluetooth]\nKey=5678\nPV_UIDs\\00%3A12%3A6F%3A3A%3A15%3A00=3\n"),
              std::string::npos)
        << text;
    const auto perms = std::filesystem::status(path).permissions();
    EXPECT_EQ(perms & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST(ApplicationProfileTest, NumbersAndBinaryValuesAsTheSettingsClassWritesThem)
{
    TempDir files;
    const std::string path = files.File("Corvane.conf");
    std::ofstream(path) << "[Debug]\nAddress=0x1D000000\nCount=-12\nBig=99999999999999999999\n"
                           "Word=12abc\nData=@ByteArray(\\x1\\x2\\x3\\x4\\x5)\n"
                           "Text=\"two\\nlines\"\n";
    const ApplicationProfile profile(path);
    struct Case {
        const char* entry;
        std::int64_t expected;
    };
    // Hex and negative numbers are parsed. Big exceeds 64 bits and Word has trailing letters, so
    // both give the fallback 7, as a missing entry does.
    for (const Case& c : {Case{"Address", 0x1D000000}, Case{"Count", -12}, Case{"Big", 7},
                          Case{"Word", 7}, Case{"Missing", 7}}) {
        EXPECT_EQ(profile.GetInt("Debug", c.entry, 7), c.expected) << c.entry;
    }
    EXPECT_EQ(profile.GetInt32("Debug", "Count", 7), -12);
    EXPECT_EQ(profile.GetInt32("Debug", "Address", 7), 0x1D000000);
    std::ofstream(path, std::ios::app) << "[Bluetooth]\nSerial=4294967296\n";
    // 4294967296 is 2^32, which would be cut to 0 in 32 bits; the fallback is expected instead.
    EXPECT_EQ(profile.GetInt32("Bluetooth", "Serial", 1500), 1500);
    // Five bytes are stored, but the last argument limits the result to four.
    EXPECT_EQ(profile.GetBinary("Debug", "Data", 4), (std::vector<std::uint8_t>{1, 2, 3, 4}));
    EXPECT_FALSE(profile.GetBinary("Debug", "Missing", 4));
    EXPECT_EQ(profile.GetString("Debug", "Text"), "two\nlines");
    // Covers plain characters, \0, hex escapes of one and two digits, and named escapes. Text
    // without the @ByteArray wrapper, below, is taken byte for byte.
    EXPECT_EQ(ApplicationProfile::DecodeBinary("@ByteArray(AB\\0\\x1\\x41\\xff\\n\\\\)"),
              (std::vector<std::uint8_t>{'A', 'B', 0, 1, 0x41, 0xFF, '\n', '\\'}));
    EXPECT_EQ(ApplicationProfile::DecodeBinary("plain"),
              (std::vector<std::uint8_t>{'p', 'l', 'a', 'i', 'n'}));
}

TEST(ApplicationProfileTest, TheUsersFileFollowsTheConfigFolderAndKeepsOtherValues)
{
    ProfileFolder folder;
    const auto previous = InstallProfile(nullptr);
    const std::string path = ApplicationProfile::UserPath();
    EXPECT_TRUE(path.ends_with("/QuennelTek/Corvane.conf")) << path;
    // Written by the windows' settings class: a binary value, a section of their own.
    folder.Write("[Settings]\nTheme=3\n\n[Debug]\nData=@ByteArray(\\0\\x80)\n");
    EXPECT_EQ(CurrentProfile().GetInt("Settings", "Theme", 0), 3);
    // Writing one entry must keep sections it does not touch, including the escaped binary text,
    // exactly as they were.
    CurrentProfile().Write("Bluetooth", "Serial", "1501");
    const std::string text = FileText(path);
    EXPECT_NE(text.find("[Settings]\nTheme=3\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Data=@ByteArray(\\0\\x80)\n"), std::string::npos) << text;
    EXPECT_EQ(CurrentProfile().GetBinary("Debug", "Data", 8), (std::vector<std::uint8_t>{0, 0x80}));
    EXPECT_EQ(CurrentProfile().GetInt("Bluetooth", "Serial", 0), 1501);
    InstallProfile(previous);
}

TEST(ApplicationProfileTest, AWriteThatCannotBeStoredNamesTheFile)
{
    TempDir files;
    // A plain file stands where a folder is needed, so the path cannot be created whatever rights
    // the test runs with.
    std::ofstream(files.File("blocker")) << "a file, not a folder";
    ApplicationProfile profile(files.File("blocker/Corvane.conf"));
    try {
        profile.Write("Bluetooth", "Key", "1");
        FAIL() << "the write did not fail";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find(files.File("blocker/Corvane.conf")),
                  std::string::npos)
            << error.what();
    }
}

}  // namespace
