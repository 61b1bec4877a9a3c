/*
 * Checks which folder LocateProgramFolder picks for an executable's path, with a closing slash:
 * the executable's own when the data files lie there, else share/corvane beside bin, else the
 * executable's own again.
 */
#include <gtest/gtest.h>

#include "ProgramFolder.h"
#include "TestFiles.h"

TEST(ProgramFolder, ExecutableFolderWhenTheDataFilesAreThere)
{
    TempDir dir;
    std::filesystem::create_directories(dir.Path() / "bin");
    std::filesystem::create_directories(dir.Path() / "share/corvane");
    // An empty file is enough, and it wins although share/corvane exists too.
    WriteFile(dir.File("bin/8bConfigData.csv"), "");
    EXPECT_EQ(LocateProgramFolder(dir.File("bin/corvane")), dir.File("bin") + "/");
}

TEST(ProgramFolder, InstalledDataFolderBesideTheBinFolder)
{
    TempDir dir;
    std::filesystem::create_directories(dir.Path() / "bin");
    std::filesystem::create_directories(dir.Path() / "share/corvane");
    EXPECT_EQ(LocateProgramFolder(dir.File("bin/corvane")), dir.File("share/corvane") + "/");
}

TEST(ProgramFolder, ExecutableFolderWhenThereIsNoDataFolder)
{
    TempDir dir;
    EXPECT_EQ(LocateProgramFolder(dir.File("corvane")), dir.Path().string() + "/");
}

TEST(ProgramFolder, BuildTreeHoldsTheDataFiles)
{
    // The macro has to be a string literal to be joined to the text after it.
    EXPECT_EQ(LocateProgramFolder(CORVANE_BINARY_DIR "/corvane"),
              std::filesystem::path(CORVANE_BINARY_DIR).lexically_normal().string() + "/");
}

TEST(ProgramFolder, SetWhenTheProcessStarts)
{
    // The test program runs from the build tree, beside the data files.
    EXPECT_EQ(ProgramFolder, LocateProgramFolder(RunningExecutablePath()));
    EXPECT_TRUE(ProgramFolder.ends_with("/"));
}
