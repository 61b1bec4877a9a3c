// The split of a program image for a programmer-board write (program memory, configuration,
// EEPROM, and the data the chip cannot take), with the image's blocks outside the chip: the
// work must grow with the number of blocks, not with its square. Run with
//   build/corvane_bench --benchmark_filter=ProgrammerSplit
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "BenchSupport.h"
#include "NullProgressSink.h"
#include "USB/framework/WriteContext.h"
#include "UserProgram.h"
#include "scripts/ParseCsvFile.h"

namespace {

void ProgrammerSplit(benchmark::State& state)
{
    // A 16F877A and an image of `blocks` 256-byte blocks: 32 KiB inside program memory, the
    // rest above every memory of the chip.
    ParseCsvFile chip;
    chip.chipName = "16F877A";
    chip.programSize = 0x4000;
    chip.configStart = 0x400E;
    chip.configSize = 1;
    chip.eepromStart = 0x4200;
    chip.eepromSize = 0x200;
    NullProgressSink progress;
    UserProgram image(progress);
    image.blockSize = 256;
    const std::vector<std::uint8_t> bytes =
        RandomBytes(static_cast<std::size_t>(state.range(0)) * 256, 7);
    image.WriteBytes(bytes.data(), 0x4000, 0);
    image.WriteBytes(bytes.data() + 0x4000, bytes.size() - 0x4000, 0x10000);
    WriteContext context;
    for (auto _ : state) {
        benchmark::DoNotOptimize(context.Split(image, chip, false));
        benchmark::DoNotOptimize(context.notWritten.size());
    }
    state.counters["blocks"] = static_cast<double>(image.Blocks().size());
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(image.Blocks().size()));
}

BENCHMARK(ProgrammerSplit)->RangeMultiplier(4)->Range(1 << 10, 1 << 16)->Unit(benchmark::kMillisecond);

}  // namespace
