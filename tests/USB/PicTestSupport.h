#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "NullProgressSink.h"
#include "TestFiles.h"
#include "USB/RecordingHost.h"
#include "USB/drivers/USBPICDriver.h"
#include "USB/framework/HardwareId.h"
#include "USB/protocol/PicBootloaderProtocol.h"
#include "UserProgram.h"
#include "sim/SimBusFixture.h"
#include "sim/WireTraceReader.h"
#include "sim/boards/SimulatedPicBoard.h"

// A PIC bootloader board on the simulated bus with a wire trace, and a driver that found it.
class PicBoardFixture : public SimBusFixture {
protected:
    USBPICDriver& Attach(const std::string& specs)
    {
        // A driver never outlives the bus its board is on.
        driver.reset();
        Simulate(specs, {true, "", dir.File("wire.jsonl")});
        driver = std::make_unique<USBPICDriver>();
        EXPECT_TRUE(driver->FindDevice(0)) << specs;
        return *driver;
    }
    void TearDown() override
    {
        driver.reset();
        SimBusFixture::TearDown();
    }
    SimulatedPicBoard& Board() { return dynamic_cast<SimulatedPicBoard&>(*bus_->Boards().front()); }
    std::vector<std::uint8_t>& Flash() { return Board().Chip().Flash().Bytes(); }
    // The packets the driver wrote, as lower-case hex.
    std::vector<std::string> Sent() { return WrittenOn(ReadWireLog(dir.File("wire.jsonl")), "ep01"); }
    // The packets sent with a command byte.
    std::vector<std::string> SentWith(std::uint8_t command)
    {
        char prefix[3];
        std::snprintf(prefix, sizeof prefix, "%02x", command);
        std::vector<std::string> found;
        for (const auto& packet : Sent()) {
            if (packet.starts_with(prefix)) {
                found.push_back(packet);
            }
        }
        return found;
    }

    TempDir dir;
    RecordingHost host;
    std::unique_ptr<USBPICDriver> driver;
};

// An image of 256-byte blocks.
class TestImage {
public:
    TestImage() { image.blockSize = 256; }
    TestImage& Put(std::uint32_t address, const std::vector<std::uint8_t>& bytes)
    {
        image.WriteBytes(bytes.data(), bytes.size(), address);
        return *this;
    }

    NullProgressSink progress;
    UserProgram image{progress};
};

// `count` bytes of a pattern that differs from address to address.
inline std::vector<std::uint8_t> Pattern(std::size_t count, std::uint8_t seed)
{
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<std::uint8_t>(seed + i * 7 + (i >> 8));
    }
    return bytes;
}
