/*
 * Saves a UserProgram image in three file formats and three block sizes, loads the file into a
 * second UserProgram and compares the two. The fixture's constructor sets the block sizes first
 * and then fills the image, so the test body starts from finished content. Hex and S19 files are
 * compared block by block, binary ones byte by byte from address 0.
 */
#include <gtest/gtest.h>

#include "ImageTestSupport.h"
#include "NullProgressSink.h"
#include "TestFiles.h"

namespace {

struct RoundTrip {
    const char* extension;
    int32_t blockSize;
};

std::string Name(const ::testing::TestParamInfo<RoundTrip>& info)
{
    // Test names may hold only letters, digits and underscores, so the + 1 skips the dot: .hex
    // with 256 becomes hex_256.
    return std::string(info.param.extension + 1) + "_" + std::to_string(info.param.blockSize);
}

class RoundTripTest : public ::testing::TestWithParam<RoundTrip> {
protected:
    RoundTripTest()
    {
        image.blockSize = static_cast<uint32_t>(GetParam().blockSize);
        image.requestedBlockSize = GetParam().blockSize;
        reloaded.requestedBlockSize = GetParam().blockSize;
        // Program memory, a run over a 64 KiB boundary and the PIC18 configuration bytes.
        Put(0x800, RandomBytes(3000, 1));
        // 0x80 bytes fall on either side of 0x10000.
        Put(0xFF80, RandomBytes(0x100, 2));
        Put(0x300000, RandomBytes(14, 3));
    }

    void Put(uint32_t address, const std::vector<uint8_t>& bytes)
    {
        image.WriteBytes(bytes.data(), bytes.size(), address);
    }

    TempDir dir;
    // Declared before the images, which are built with it.
    NullProgressSink progress;
    UserProgram image{progress};
    UserProgram reloaded{progress};
};

}  // namespace

// Saving and loading with the same block size gives the same blocks, fill included.
TEST_P(RoundTripTest, SaveThenLoadGivesTheSameImage)
{
    const std::string file = dir.File(std::string("p") + GetParam().extension);
    image.Save(file);
    reloaded.Load(file);
    if (std::string(GetParam().extension) == ".bin") {
        // A binary file has no addresses: its bytes come back from address 0.
        const size_t span = image.HighestAddress() - image.LowestAddress() + 1;
        // Both ends count, so the file is span bytes long; the byte at LowestAddress comes back at
        // 0 and the one at HighestAddress at span - 1.
        EXPECT_EQ(std::filesystem::file_size(file), span);
        EXPECT_EQ(Bytes(reloaded, 0, span), Bytes(image, image.LowestAddress(), span));
        EXPECT_EQ(reloaded.HighestAddress(), span - 1);
    } else {
        EXPECT_EQ(Content(reloaded), Content(image));
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, RoundTripTest,
                         ::testing::Values(RoundTrip{".hex", 256}, RoundTrip{".hex", 512},
                                           RoundTrip{".hex", 2048}, RoundTrip{".s19", 256},
                                           RoundTrip{".s19", 512}, RoundTrip{".s19", 2048},
                                           RoundTrip{".bin", 256}, RoundTrip{".bin", 512},
                                           RoundTrip{".bin", 2048}),
                         Name);
