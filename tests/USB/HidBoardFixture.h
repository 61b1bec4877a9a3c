#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "NullProgressSink.h"
#include "TestFiles.h"
#include "USB/RecordingHost.h"
#include "USB/protocol/BlockFrameDecoder.h"
#include "UserProgram.h"
#include "sim/SimBusFixture.h"
#include "sim/WireTraceReader.h"

// Driver tests on simulated HID boards: the bus writes its wire trace into a scratch folder, a
// recording host stands for the window, and images are built from a byte pattern.
class HidBoardFixture : public SimBusFixture {
protected:
    SimulatedBus& SimulateTraced(const std::string& specs)
    {
        return Simulate(specs, {.fast = true, .stateDir = {}, .traceFile = TracePath()});
    }
    std::string TracePath() const { return scratch_.File("wire.jsonl"); }
    std::vector<TracedTransfer> Trace() const { return ReadWireTrace(TracePath()); }
    // The reports the host wrote (65 bytes each, report id first).
    std::vector<std::vector<std::uint8_t>> Written() const { return TracedBytes(Trace(), true); }

    template <class Board>
    Board& SimBoard(std::size_t index = 0)
    {
        return dynamic_cast<Board&>(*bus_->Boards().at(index));
    }

    template <class Driver>
    std::unique_ptr<Driver> Found(int index = 0)
    {
        auto driver = std::make_unique<Driver>();
        EXPECT_TRUE(driver->FindDevice(index));
        return driver;
    }

    // A byte that differs from address to address and takes the frame's special values too.
    static std::uint8_t Pattern(std::uint32_t address)
    {
        return static_cast<std::uint8_t>(address * 13 + (address >> 8) * 7 + 1);
    }

    static std::vector<std::uint8_t> PatternBytes(std::uint32_t address, std::size_t count)
    {
        std::vector<std::uint8_t> bytes(count);
        for (std::size_t i = 0; i < count; ++i) {
            bytes[i] = Pattern(address + static_cast<std::uint32_t>(i));
        }
        return bytes;
    }

    // Fills [address, address + length) of `image` with the pattern.
    static void Fill(UserProgram& image, std::uint32_t address, std::size_t length)
    {
        const auto bytes = PatternBytes(address, length);
        image.WriteBytes(bytes.data(), bytes.size(), address);
    }

    std::unique_ptr<UserProgram> MakeImage(std::uint32_t blockSize = 256)
    {
        auto image = std::make_unique<UserProgram>(progress_);
        image->blockSize = blockSize;
        image->requestedBlockSize = static_cast<std::int32_t>(blockSize);
        return image;
    }

    // The payloads of the good frames in the written reports, read as the firmware reads them
    // (what follows a frame's end in a report is filler).
    std::vector<std::vector<std::uint8_t>> WrittenFrames() const
    {
        BlockFrameDecoder decoder;
        std::vector<std::vector<std::uint8_t>> payloads;
        for (const auto& report : Written()) {
            for (std::size_t i = 1; i < report.size(); ++i) {
                const bool inFrame = decoder.InFrame();
                if (decoder.Feed(report[i])) {
                    payloads.push_back(decoder.Payload());
                }
                if (inFrame && !decoder.InFrame()) {
                    break;
                }
            }
        }
        return payloads;
    }

    RecordingHost host_;
    NullProgressSink progress_;
    TempDir scratch_;
};
