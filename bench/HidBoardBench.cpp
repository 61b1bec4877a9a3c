// Writing a whole program to the simulated HID boards on virtual time: what the host side of
// the protocols costs (frames, CRC, records, reports) and how long the board would take.
#include <benchmark/benchmark.h>

#include "BenchSupport.h"
#include "USB/drivers/USBDSPEDriver.h"
#include "USB/drivers/USBHID.h"

namespace {

void BlockBootloaderWrite(benchmark::State& state)
{
    WriteProgramToBoard<USBDSPEDriver>(state, "tikodsp16", 0, 7);
}

void ArmHidWrite(benchmark::State& state)
{
    WriteProgramToBoard<USBHID>(state, "armhid", 0x2000, 7);
}

BENCHMARK(BlockBootloaderWrite)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond);
BENCHMARK(ArmHidWrite)->Arg(64)->Arg(192)->Unit(benchmark::kMillisecond);

}  // namespace
