#include "platform/BoundedWriter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>

#include <vector>

namespace {

// The writer on a pipe: a full pipe blocks a write the way a board that takes no report blocks
// a hidraw write.
class BoundedWriterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A write that ends in the background after the reader has gone must not end the test.
        std::signal(SIGPIPE, SIG_IGN);
        int ends[2];
        ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
        readEnd_ = ends[0];
        writeEnd_ = ends[1];
    }
    void TearDown() override { ::close(readEnd_); }

    // Fills the pipe so that the next blocking write waits for a reader.
    void Fill()
    {
        const int flags = fcntl(writeEnd_, F_GETFL);
        fcntl(writeEnd_, F_SETFL, flags | O_NONBLOCK);
        const std::vector<std::uint8_t> block(4096, 0x55);
        while (::write(writeEnd_, block.data(), block.size()) > 0) {
        }
        while (::write(writeEnd_, block.data(), 1) > 0) {
        }
        fcntl(writeEnd_, F_SETFL, flags);
    }
    // Reads everything waiting in the pipe; the number of bytes.
    std::size_t Drain()
    {
        const int flags = fcntl(readEnd_, F_GETFL);
        fcntl(readEnd_, F_SETFL, flags | O_NONBLOCK);
        std::vector<std::uint8_t> buffer(65536);
        std::size_t total = 0;
        ssize_t n = 0;
        while ((n = ::read(readEnd_, buffer.data(), buffer.size())) > 0) {
            total += static_cast<std::size_t>(n);
        }
        fcntl(readEnd_, F_SETFL, flags);
        return total;
    }

    int readEnd_ = -1;
    int writeEnd_ = -1;
};

TEST_F(BoundedWriterTest, WritesWhatTheDeviceTakes)
{
    BoundedWriter writer(writeEnd_);
    const std::uint8_t report[65] = {0, 1, 2, 3};
    const auto result = writer.Write(report, sizeof report, 1000);
    EXPECT_EQ(result.status, TransferStatus::Ok);
    EXPECT_EQ(result.written, sizeof report);
    std::uint8_t received[65] = {};
    ASSERT_EQ(::read(readEnd_, received, sizeof received), 65);
    EXPECT_EQ(received[3], 3);
}

// A write the device does not take ends with Timeout after the time-out instead of waiting for
// the kernel; once the device takes it again, writing goes on.
TEST_F(BoundedWriterTest, StuckWriteEndsWithTimeoutAndWritingResumesAfterwards)
{
    Fill();
    BoundedWriter writer(writeEnd_);
    const std::uint8_t report[65] = {0, 0xAA};
    EXPECT_EQ(writer.Write(report, sizeof report, 50).status, TransferStatus::Timeout);
    // The stuck write is still in the kernel: the next one waits for it within its own time-out.
    EXPECT_EQ(writer.Write(report, sizeof report, 20).status, TransferStatus::Timeout);

    const std::size_t before = Drain();
    EXPECT_GT(before, 0u);
    const auto result = writer.Write(report, sizeof report, 1000);
    EXPECT_EQ(result.status, TransferStatus::Ok);
    EXPECT_EQ(result.written, sizeof report);
}

// A writer destroyed while its write is stuck returns at once; the write ends in the background.
TEST_F(BoundedWriterTest, DestroyingTheWriterDoesNotWaitForAStuckWrite)
{
    Fill();
    {
        BoundedWriter writer(writeEnd_);
        const std::uint8_t report[65] = {};
        EXPECT_EQ(writer.Write(report, sizeof report, 10).status, TransferStatus::Timeout);
    }
    EXPECT_GT(Drain(), 0u);
}

}  // namespace
