// Writing a whole program to the simulated pipe boards on virtual time: what the host side of
// the PIC bootloader and ARM bootloader protocols costs, and how long the board would take
// (board_ms, from the pauses and time-outs of the drivers and the boards' reply times).
//   build/corvane_bench --benchmark_filter='PicWrite|ArmPipeWrite'
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "CommandLineSwitches.h"
#include "NullProgressSink.h"
#include "USB/DeviceBus.h"
#include "USB/DeviceHost.h"
#include "USB/USBARMDriver.h"
#include "USB/USBPICDriver.h"
#include "UserProgram.h"
#include "sim/SimulatedBoardRegistry.h"

namespace {

class SilentHost : public DeviceHost {
public:
    std::string selectedChipName() const override { return {}; }
    void setSelectedChipName(const std::string&) override {}
    std::string chipTableName() const override { return {}; }
    const CommandLineSwitches& switches() const override { return switches_; }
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

private:
    CommandLineSwitches switches_;
};

template <class Driver>
void WriteProgram(benchmark::State& state, const char* board, std::uint32_t start)
{
    const std::size_t size = static_cast<std::size_t>(state.range(0)) << 10;
    NullProgressSink progress;
    UserProgram image(progress);
    image.blockSize = 256;
    std::mt19937 random(11);
    std::vector<std::uint8_t> bytes(size);
    for (auto& b : bytes) {
        b = static_cast<std::uint8_t>(random());
    }
    image.WriteBytes(bytes.data(), bytes.size(), start);
    SilentHost host;
    std::int64_t boardMs = 0;
    for (auto _ : state) {
        auto bus = SimulatedBoardRegistry::BuildBus(board, {});
        const auto previous = InstallDeviceBus(bus);
        {
            Driver driver;
            driver.FindDevice(0);
            driver.WriteChip(&image, 256, &host);
            boardMs = bus->Clock().NowMs();
        }
        InstallDeviceBus(previous);
    }
    state.counters["board_ms"] = static_cast<double>(boardMs);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

// 22 KB is the whole application area of an 18F4455.
void PicWrite(benchmark::State& state)
{
    WriteProgram<USBPICDriver>(state, "tiko40", 0x800);
}

void ArmPipeWrite(benchmark::State& state)
{
    WriteProgram<USBARMDriver>(state, "armboot", 0x2000);
}

BENCHMARK(PicWrite)->Arg(4)->Arg(22)->Unit(benchmark::kMillisecond);
BENCHMARK(ArmPipeWrite)->Arg(64)->Arg(248)->Unit(benchmark::kMillisecond);

}  // namespace
