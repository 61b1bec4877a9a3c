#pragma once

// What the benchmarks share: random program bytes, a host nobody watches, and a whole program
// written to a simulated board on virtual time.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "CommandLineSwitches.h"
#include "NullProgressSink.h"
#include "USB/framework/DeviceBus.h"
#include "USB/framework/DeviceHost.h"
#include "UserProgram.h"
#include "sim/SimulatedBoardRegistry.h"

// `size` bytes from a generator seeded with `seed`: the same bytes on every run.
inline std::vector<std::uint8_t> RandomBytes(std::size_t size, std::uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<std::uint8_t> bytes(size);
    for (auto& b : bytes) {
        b = static_cast<std::uint8_t>(random());
    }
    return bytes;
}

// An Intel HEX file in the temporary folder of `bytes` random bytes from `address`.
inline std::string WriteHexProgram(int bytes, unsigned address)
{
    const std::string file = (std::filesystem::temp_directory_path() /
                              ("corvane-bench-" + std::to_string(getpid()) + ".hex"))
                                 .string();
    std::ofstream out(file);
    std::mt19937 random(7);
    for (int offset = 0; offset < bytes; offset += 16) {
        const unsigned at = address + static_cast<unsigned>(offset);
        char text[24];
        if (offset == 0 || (at & 0xFFFF) == 0) {
            const unsigned upper = at >> 16;
            std::snprintf(text, sizeof text, ":02000004%04X%02X", upper,
                          (0x100 - ((6 + (upper >> 8) + (upper & 0xFF)) & 0xFF)) & 0xFF);
            out << text << "\n";
        }
        unsigned sum = 16 + ((at >> 8) & 0xFF) + (at & 0xFF);
        std::snprintf(text, sizeof text, ":10%04X00", at & 0xFFFF);
        out << text;
        for (int i = 0; i < 16; ++i) {
            const unsigned byte = random() & 0xFF;
            sum += byte;
            std::snprintf(text, sizeof text, "%02X", byte);
            out << text;
        }
        std::snprintf(text, sizeof text, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
        out << text << "\n";
    }
    out << ":00000001FF\n";
    return file;
}

// A host that shows nothing and answers every message box with Ok.
class QuietHost final : public DeviceHost {
public:
    std::string selectedChipName() const override { return {}; }
    void setSelectedChipName(const std::string&) override {}
    std::string chipTableName() const override { return {}; }
    const CommandLineSwitches& switches() const override { return switches_; }
    ProgressSink& Progress() override { return progress_; }
    void AppendLog(const std::string&) override {}
    MessageBoxResult ShowMessageBox(const std::string&, MessageBoxButtons, MessageBoxIcon) override
    {
        return MessageBoxResult::Ok;
    }

private:
    CommandLineSwitches switches_;
    NullProgressSink progress_;
};

// Writes state.range(0) KiB of random bytes from `start` with `Driver` to a fresh simulated
// `board` per iteration. Reports the bytes written and, as board_ms, the virtual time the board
// took for the last write.
template <class Driver>
void WriteProgramToBoard(benchmark::State& state, const char* board, std::uint32_t start,
                         std::uint32_t seed)
{
    const std::size_t size = static_cast<std::size_t>(state.range(0)) << 10;
    NullProgressSink progress;
    UserProgram image(progress);
    image.blockSize = 256;
    const std::vector<std::uint8_t> bytes = RandomBytes(size, seed);
    image.WriteBytes(bytes.data(), bytes.size(), start);
    QuietHost host;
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
