#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "TestFiles.h"
#include "sim/bus/SimulatedMemory.h"

namespace {

std::vector<std::uint8_t> FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

ino_t Inode(const std::string& path)
{
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_ino;
}

}  // namespace

// The memory file always holds the memory as it was at the last save: the first save writes it
// whole, later ones only their changes in place, and a file that went away is written whole again.
TEST(SimulatedMemoryTest, SavedFileFollowsEveryChange)
{
    TempDir dir;
    const std::string folder = dir.Path().string();
    SimulatedMemory flash("flash", 4096);
    const std::string path = flash.FileName(folder, "board");

    flash.Bytes()[10] = 0x12;
    flash.Save(folder, "board");
    EXPECT_EQ(FileBytes(path), flash.Bytes());
    const ino_t first = Inode(path);

    // Changes at both ends and in the middle, then one that restores a byte.
    for (const std::size_t at :
         {std::size_t{0}, std::size_t{4095}, std::size_t{2000}, std::size_t{10}}) {
        flash.Bytes()[at] = static_cast<std::uint8_t>(at == 10 ? 0xFF : at & 0x7F);
        flash.Save(folder, "board");
        EXPECT_EQ(FileBytes(path), flash.Bytes()) << "after the change at " << at;
    }
    EXPECT_EQ(Inode(path), first) << "the changes were not written in place";

    std::filesystem::remove(path);
    flash.Bytes()[3] = 0x33;
    flash.Save(folder, "board");
    EXPECT_EQ(FileBytes(path), flash.Bytes());

    // A board made again from the file saves its next change in place too.
    SimulatedMemory again("flash", 4096);
    again.Load(folder, "board");
    EXPECT_EQ(again.Bytes(), flash.Bytes());
    const ino_t loaded = Inode(path);
    again.Bytes()[100] = 0x44;
    again.Save(folder, "board");
    EXPECT_EQ(FileBytes(path), again.Bytes());
    EXPECT_EQ(Inode(path), loaded);
}
