/*
 * Checks that new content stays apart from the target file until Commit puts it in place, and that
 * a writer without a successful Commit leaves the folder as it was. Tests compare the folder's
 * listing as well as the file's content, because a leftover temporary file shows only there. The
 * order of the disk syncs shows in neither, so the last test runs the built program under strace
 * and reads its system calls.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "Files/AtomicFileWriter.h"
#include "TestFiles.h"

TEST(AtomicFileWriter, CommitReplacesTheTargetAndLeavesNothingElse)
{
    TempDir dir;
    WriteFile(dir.File("out.hex"), "old content");
    {
        // The inner scope destroys the writer before the folder is listed, so whatever its
        // destructor leaves would be seen.
        AtomicFileWriter out(dir.File("out.hex"));
        ASSERT_TRUE(out.IsOpen());
        out.Write("new ");
        out.Fill(0x41, 3);
        // Until the commit the old file is untouched.
        EXPECT_EQ(ReadFile(dir.File("out.hex")), "old content");
        ASSERT_TRUE(out.Commit());
    }
    EXPECT_EQ(ReadFile(dir.File("out.hex")), "new AAA");
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"out.hex"});
}

// The first writer has an existing target and the second has none: the old content must stay, and
// new.bin must not appear.
TEST(AtomicFileWriter, WithoutCommitNothingIsLeft)
{
    TempDir dir;
    WriteFile(dir.File("keep.bin"), "old");
    {
        AtomicFileWriter out(dir.File("keep.bin"));
        out.Fill(0xFF, 3 * 1024 * 1024);  // more than the buffer: part of it reaches the disk
    }
    {
        AtomicFileWriter out(dir.File("new.bin"));
        out.Write("x");
    }
    EXPECT_EQ(ReadFile(dir.File("keep.bin")), "old");
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"keep.bin"});
}

TEST(AtomicFileWriter, FailedCommitRemovesTheTemporaryFile)
{
    TempDir dir;
    // A file cannot be renamed over a directory, which makes Commit fail after the data were
    // accepted.
    std::filesystem::create_directory(dir.File("folder"));
    AtomicFileWriter out(dir.File("folder"));
    out.Write("data");
    EXPECT_FALSE(out.Commit());
    // `out` still exists here, so the failed Commit itself must have removed the temporary file,
    // not the destructor.
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"folder"});
}

TEST(AtomicFileWriter, MissingFolderCannotBeOpened)
{
    TempDir dir;
    AtomicFileWriter out(dir.File("missing/out.bin"));
    EXPECT_FALSE(out.IsOpen());
    EXPECT_FALSE(out.Commit());
}

TEST(AtomicFileWriter, WritesThroughASymbolicLinkAndKeepsPermissions)
{
    TempDir dir;
    WriteFile(dir.File("real.hex"), "old");
    // Owner access only, so a replacement created with group or other permissions would fail the
    // last check.
    std::filesystem::permissions(dir.File("real.hex"), std::filesystem::perms::owner_read |
                                                           std::filesystem::perms::owner_write);
    // The link's target is relative, so it has to be resolved from the link's folder and not from
    // the working directory.
    std::filesystem::create_symlink("real.hex", dir.File("link.hex"));
    AtomicFileWriter out(dir.File("link.hex"));
    out.Write("new");
    ASSERT_TRUE(out.Commit());
    // A rename onto the link's own path would put a regular file in its place and leave real.hex
    // with the old content.
    EXPECT_TRUE(std::filesystem::is_symlink(dir.File("link.hex")));
    EXPECT_EQ(ReadFile(dir.File("real.hex")), "new");
    EXPECT_EQ(std::filesystem::status(dir.File("real.hex")).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// A saved file survives a power cut: its data reach the disk before the rename, and the rename
// itself is synced in the folder. Seen from the system calls the saving program makes.
TEST(AtomicFileWriter, SyncsTheFileBeforeTheRenameAndTheFolderAfterIt)
{
    TempDir dir;
    const std::string log = dir.File("calls.txt");
    WriteFile(dir.File("in.hex"), ":0400000001020304F2\n:00000001FF\n");
    // The C library may use any of the rename calls, so all three are traced; the search for
    // "rename" below matches each of them.
    const std::string command =
        "strace -f -qq -e trace=fsync,fdatasync,rename,renameat,renameat2 "
        "-o '" +
        log + "' '" + CORVANE_BINARY_DIR + "/corvane' --convert '" + dir.File("in.hex") + "' '" +
        dir.File("out.bin") + "' >/dev/null 2>&1";
    // A trial run first: where strace is not installed or may not trace, the test is skipped
    // instead of failing.
    if (std::system("strace -qq -o /dev/null true >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "strace cannot trace here";
    }
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string calls = ReadFile(log);
    // The first rename divides the log: rfind looks backwards from it and find looks forwards. An
    // fdatasync would not satisfy either check, since its name does not contain "fsync(".
    const auto rename = calls.find("rename");
    ASSERT_NE(rename, std::string::npos) << calls;
    EXPECT_NE(calls.rfind("fsync(", rename), std::string::npos) << calls;  // the file
    EXPECT_NE(calls.find("fsync(", rename), std::string::npos) << calls;   // the folder
    EXPECT_FALSE(ReadFile(dir.File("out.bin")).empty());
}
