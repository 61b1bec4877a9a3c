// Writing a whole program to the simulated HID boards on virtual time: what the host side of
// the protocols costs (frames, CRC, records, reports) and how long the board would take.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "NullProgressSink.h"
#include "USB/DeviceBus.h"
#include "USB/DeviceHost.h"
#include "USB/USBDSPEDriver.h"
#include "USB/USBHID.h"
#include "UserProgram.h"
#include "sim/SimulatedBoardRegistry.h"

namespace {

class QuietHost : public DeviceHost {
public:
    std::string selectedChipName() const override { return {}; }
    void setSelectedChipName(const std::string&) override {}
    std::string chipTableName() const override { return {}; }
    const CommandLineSwitches& switches() const override { throw std::logic_error("unused"); }
    void SetProgressRange(int, int) override {}
    void SetProgressPos(int) override {}
    void SetProgressStep(int) override {}
    void StepProgress() override {}
    void SetProgressState(ProgressState) override {}
    void AppendLog(const std::string&) override {}
    MessageBoxResult ShowMessageBox(const std::string&, MessageBoxButtons, MessageBoxIcon) override
    {
        return MessageBoxResult::Ok;
    }
};

template <class Driver>
void WriteProgram(benchmark::State& state, const char* board, std::uint32_t start)
{
    const std::size_t size = static_cast<std::size_t>(state.range(0)) << 10;
    NullProgressSink progress;
    UserProgram image(progress);
    image.blockSize = 256;
    std::mt19937 random(7);
    std::vector<std::uint8_t> bytes(size);
    for (auto& b : bytes) {
        b = static_cast<std::uint8_t>(random());
    }
    image.WriteBytes(bytes.data(), bytes.size(), start);
    QuietHost host;
    std::int64_t boardMs = 0;
    for (auto _ : state) {
        auto bus = SimulatedBoardRegistry::BuildBus(board, {});
        const auto previous = InstallDeviceBus(bus);
        Driver driver;
        driver.FindDevice(0);
        driver.WriteChip(&image, 256, &host);
        boardMs = bus->Clock().NowMs();
        InstallDeviceBus(previous);
    }
    state.counters["board_ms"] = static_cast<double>(boardMs);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void BlockBootloaderWrite(benchmark::State& state)
{
    WriteProgram<USBDSPEDriver>(state, "tikodsp16", 0);
}

void ArmHidWrite(benchmark::State& state)
{
    WriteProgram<USBHID>(state, "armhid", 0x2000);
}

BENCHMARK(BlockBootloaderWrite)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond);
BENCHMARK(ArmHidWrite)->Arg(64)->Arg(192)->Unit(benchmark::kMillisecond);

}  // namespace
