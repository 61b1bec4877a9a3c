/*
 * Sends HEX files through USBScheduler to seven simulated HID boards and compares their whole
 * memory with the loaded image. Simulate() puts the board on the bus, HexFile() builds, saves and
 * reloads the program, and Memory() finds the flash of whichever board type is there. A second
 * test takes a 32-byte program and rebuilds by hand each frame the bus must have seen, from hold
 * to execute.
 */
#include <gtest/gtest.h>

#include "ImageTestSupport.h"
#include "USB/HidBoardFixture.h"
#include "USB/USBScheduler.h"
#include "USB/drivers/USBKX210v9Bootloader.h"
#include "USB/protocol/BlockFrame.h"
#include "sim/boards/SimulatedArmHidBoard.h"
#include "sim/boards/SimulatedBlockBootloaderBoard.h"
#include "sim/boards/SimulatedProtoBoard.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct WriteRun {
    const char* simulate;
    int kind;
    // Where the program file puts its bytes.
    std::vector<std::pair<std::uint32_t, std::size_t>> ranges;
};

class HidBoardsEndToEndTest : public HidBoardFixture,
                              public ::testing::WithParamInterface<WriteRun> {
protected:
    // Saves an image to a HEX file and loads the file again, as the window does.
    std::unique_ptr<UserProgram> HexFile(const WriteRun& run)
    {
        auto source = MakeImage();
        for (const auto& [address, length] : run.ranges) {
            Fill(*source, address, length);
        }
        // This kind refuses a file without its signature, so the signature is added on top of the
        // ranges in the table.
        if (run.kind == USBKX210v9Bootloader::kKind) {
            const std::string_view text = USBKX210v9Bootloader::kSignature;
            source->WriteBytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(),
                               USBKX210v9Bootloader::kSignatureAddress);
        }
        const std::string file = scratch_.File("program.hex");
        source->Save(file);
        // A fresh image, so that what is written can come only from the file's text and not from
        // the source in memory.
        auto image = MakeImage();
        image->Load(file);
        return image;
    }

    // Needs a simulated board: at(0) throws on an empty bus. The last cast is to a reference, so a
    // board of some other type ends the test with std::bad_cast instead of giving a null pointer.
    SimulatedMemory& Memory()
    {
        SimulatedBoard& board = *bus_->Boards().at(0);
        if (auto* arm = dynamic_cast<SimulatedArmHidBoard*>(&board)) {
            return arm->Flash();
        }
        if (auto* proto = dynamic_cast<SimulatedProtoBoard*>(&board)) {
            return proto->Flash();
        }
        return dynamic_cast<SimulatedBlockBootloaderBoard&>(board).Flash();
    }
};

TEST_P(HidBoardsEndToEndTest, AHexFileLandsByteForByteInTheBoardsMemory)
{
    const WriteRun& run = GetParam();
    Simulate(run.simulate);
    auto image = HexFile(run);
    const auto loaded = Content(*image);

    USBScheduler scheduler;
    EXPECT_EQ(scheduler.WriteToDevice(image.get(), 256, &host_), 1);
    ASSERT_EQ(scheduler.DeviceCount(), 1);
    EXPECT_EQ(scheduler.CurrentDevice().kind, run.kind);
    // Runs before the comparison, so starting the program must leave the memory as written too.
    scheduler.FirstDevice()->Execute(0);

    const bool blockBootloader =
        dynamic_cast<SimulatedBlockBootloaderBoard*>(bus_->Boards().at(0).get()) != nullptr;
    const auto& memory = Memory().Bytes();
    // Starts as erased everywhere, so a byte written outside the image's blocks counts as a
    // difference as well.
    Bytes expected(memory.size(), 0xFF);
    for (const auto& block : image->Blocks()) {
        if (run.kind == USBKX210v9Bootloader::kKind &&
            block->Contains(USBKX210v9Bootloader::kSignatureAddress)) {
            continue;  // the signature block stays on the host
        }
        for (std::int32_t i = 0; i < block->length; ++i) {
            const std::uint32_t address = block->start + static_cast<std::uint32_t>(i);
            // On block bootloader boards every fourth byte is stored as 0, on the others it keeps
            // its value. at() throws if a block reaches past the board's memory.
            expected.at(address) = blockBootloader && address % 4 == 3 ? 0 : block->data()[i];
        }
    }
    for (std::size_t i = 0; i < memory.size(); ++i) {
        // Stops at the first difference, since one shifted block would otherwise add a failure for
        // each of its bytes.
        if (memory[i] != expected[i]) {
            ADD_FAILURE() << "first difference at 0x" << std::hex << i;
            break;
        }
    }
    EXPECT_EQ(Content(*image), loaded);  // the image is not changed by the write
}

INSTANTIATE_TEST_SUITE_P(
    SevenKinds, HidBoardsEndToEndTest,
    ::testing::Values(WriteRun{"armhid", 7, {{0x2000, 0x500}, {0x10000, 0x100}, {0x3F000, 0x20}}},
                      WriteRun{"stproto", 11, {{0x1000, 0x800}, {0x2000, 0x40}}},
                      WriteRun{"stproject", 12, {{0x1000, 0x1000}}},
                      WriteRun{
                          "tikodsp16", 13, {{0x0000, 0x500}, {0x10000, 0x200}, {0x55700, 0x100}}},
                      WriteRun{"pv", 14, {{0x0200, 0x600}, {0x2A000, 0x180}}},
                      WriteRun{"volcdsp16", 15, {{0x0000, 0x100}, {0x40000, 0x300}}},
                      WriteRun{"kx210v9BL", 17, {{0x0000, 0x400}, {0x20000, 0x100}}}),
    [](const ::testing::TestParamInfo<WriteRun>& info) {
        // gtest puts this text into the test's name, where only letters, digits and underscores
        // are allowed, so the simulate strings in the list have to keep to that.
        return std::string(info.param.simulate);
    });

class SimTraceTest : public HidBoardFixture {};

TEST_F(SimTraceTest, ATikoDsp16WriteShowsTheFixedFramesInOrder)
{
    SimulateTraced("tikodsp16");
    auto image = MakeImage();
    Fill(*image, 0x0000, 32);
    USBScheduler scheduler;
    scheduler.WriteToDevice(image.get(), 256, &host_);
    scheduler.FirstDevice()->Execute(0);

    const auto trace = Trace();
    ASSERT_FALSE(trace.empty());
    for (const auto& transfer : trace) {
        EXPECT_EQ(transfer.board, "tikodsp16");
        EXPECT_EQ(transfer.channel, "hid");
        EXPECT_TRUE(transfer.out);
        // One leading byte and 64 bytes of report, however short the frame inside is.
        EXPECT_EQ(transfer.bytes.size(), 65u);
    }
    // Hold (while the scheduler lists the board), erase, the records, execute.
    std::vector<Bytes> frames = {{0x01, 0x10, 0x01, 0x21, 0x10, 0x10, 0x04},
                                 {0x01, 0x02, 0x42, 0x20, 0x04}};
    // Puts the record command byte in front of a binary HEX record and wraps both in a frame.
    const auto record = [&](const Bytes& bytes) {
        Bytes payload{0x03};
        payload.insert(payload.end(), bytes.begin(), bytes.end());
        frames.push_back(BlockFrame::Build(payload));
    };
    // The checksum brings the sum of all bytes to 0 modulo 256: 0x02 + 0x04 is 0x06, which leaves
    // 0xFA.
    record({0x02, 0x00, 0x00, 0x04, 0x00, 0x00, 0xFA});
    // Sixteen records for a program of 32 bytes, because the whole 256-byte block is sent.
    for (std::uint32_t offset = 0; offset < 256; offset += 16) {
        Bytes line = {0x10, 0x00, static_cast<std::uint8_t>(offset), 0x00};
        // The length and the low address byte. The high address byte and the record type are 0 and
        // add nothing.
        unsigned sum = 0x10 + offset;
        for (std::uint32_t i = 0; i < 16; ++i) {
            const std::uint32_t address = offset + i;
            // Address 3 gives 0, address 32 gives 0xFF as fill, and address 35 gives 0 again, as
            // the fourth byte comes before the fill.
            const std::uint8_t byte = address % 4 == 3 ? 0 : address < 32 ? Pattern(address) : 0xFF;
            line.push_back(byte);
            sum += byte;
        }
        // For offset 0x20 the sum is 0x30 plus twelve times 0xFF, 0xC24 in all. Its low byte 0x24
        // leaves 0xDC.
        line.push_back(static_cast<std::uint8_t>(0x100 - (sum & 0xFF)));
        record(line);
    }
    record({0x00, 0x00, 0x00, 0x01, 0xFF});
    frames.push_back({0x01, 0x05, 0xA5, 0x50, 0x04});

    // 21 frames in all: hold, erase, extended address, 16 data records, end of file and execute.
    // An equal count rules out extra messages, and ASSERT protects the indexing below.
    ASSERT_EQ(trace.size(), frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(Bytes(trace[i].bytes.begin() + 1, trace[i].bytes.begin() + 1 + frames[i].size()),
                  frames[i])
            << "frame " << i;
    }
}

}  // namespace
