/*
 * Finds the unattended settings of a device kind in a constant table indexed by the kind itself. A
 * row's position is therefore its key: inserting or removing one shifts the settings of each later
 * kind. The returned reference points into that static table, so it stays valid after the call.
 */
#include "Dialog/UnattendedKindTable.h"

#include <array>

namespace {

using S = CommandLineSwitches;
constexpr const char* k8Bit = "8bConfigData.csv";
constexpr const char* k16Bit = "16bConfigData.csv";
constexpr const char* kDsp = "33EP256MU806";

// Index = device kind; index 0 stands for every kind outside 1..24.
const std::array<UnattendedKindRow, 25> kRows = {{
    {nullptr, nullptr, nullptr, 256},
    {&S::pc, "18F4455", k8Bit, 256},
    {&S::volc, "18F4455", k8Bit, 256},
    {&S::hlpic, "18F2550", k8Bit, 256},
    {&S::tiko28, "18F2455", k8Bit, 256},
    {&S::tiko40, "18F4455", k8Bit, 256},
    {nullptr, nullptr, k16Bit, 256},
    {nullptr, nullptr, nullptr, 256},
    {nullptr, nullptr, nullptr, 256},
    {nullptr, nullptr, k8Bit, 256},
    {nullptr, nullptr, k8Bit, 256},
    {&S::stproto, "18F24K50", k8Bit, 256},
    {&S::stproject, "18F24K50", k8Bit, 256},
    {&S::tikodsp16, kDsp, k16Bit, 256},
    {&S::pv, kDsp, k16Bit, 256},
    {&S::volcdsp16, kDsp, k16Bit, 256},
    {&S::kx330, kDsp, k16Bit, 512},
    {&S::kx210v9BL, kDsp, k16Bit, 256},
    {nullptr, nullptr, k8Bit, 256},
    {nullptr, nullptr, k8Bit, 256},
    {&S::kx330, kDsp, k16Bit, 512},
    {&S::kx330, kDsp, k16Bit, 512},
    {&S::kx330, kDsp, k16Bit, 512},
    {&S::kx330, kDsp, k16Bit, 512},
    {&S::tilecores, kDsp, k16Bit, 2048},
}};

}  // namespace

const UnattendedKindRow& UnattendedKindTable::Row(int kind)
{
    // The lower bound keeps a negative kind from becoming a huge index in the cast below. With 25
    // rows, 24 reaches the last one, while 25 and -3 fall back to row 0.
    const bool known = kind > 0 && kind < static_cast<int>(kRows.size());
    return kRows[known ? static_cast<std::size_t>(kind) : 0];
}
