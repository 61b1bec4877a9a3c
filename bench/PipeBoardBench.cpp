// Writing a whole program to the simulated pipe boards on virtual time: what the host side of
// the PIC bootloader and ARM bootloader protocols costs, and how long the board would take
// (board_ms, from the pauses and time-outs of the drivers and the boards' reply times).
//   build/corvane_bench --benchmark_filter='PicWrite|ArmPipeWrite'
#include <benchmark/benchmark.h>

#include "BenchSupport.h"
#include "USB/drivers/USBARMDriver.h"
#include "USB/drivers/USBPICDriver.h"

namespace {

// 22 KB is the whole application area of an 18F4455.
void PicWrite(benchmark::State& state)
{
    WriteProgramToBoard<USBPICDriver>(state, "tiko40", 0x800, 11);
}

void ArmPipeWrite(benchmark::State& state)
{
    WriteProgramToBoard<USBARMDriver>(state, "armboot", 0x2000, 11);
}

BENCHMARK(PicWrite)->Arg(4)->Arg(22)->Unit(benchmark::kMillisecond);
BENCHMARK(ArmPipeWrite)->Arg(64)->Arg(248)->Unit(benchmark::kMillisecond);

}  // namespace
