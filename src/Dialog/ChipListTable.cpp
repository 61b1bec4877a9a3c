/*
 * Looks up the chip list settings of a device kind by indexing a fixed array, and keeps the ARM
 * chip names in a separate list. Both functions return references to static data, so a caller may
 * hold on to them. A row with fixedArmList set names no table, since its entries come from
 * ArmChips.
 */
#include "Dialog/ChipListTable.h"

#include <array>

namespace {

constexpr const char* k8Bit = "8bConfigData.csv";
constexpr const char* k16Bit = "16bConfigData.csv";

// Index = device kind; index 0 stands for every kind outside 1..24.
constexpr std::array<ChipListRow, 25> kRows = {{
    {nullptr, nullptr, false, false},       {k8Bit, "18F4455", false, false},
    {k8Bit, "18F4455", false, false},       {k8Bit, "18F2550", false, false},
    {k8Bit, "18F2455", false, false},       {k8Bit, "18F4455", false, false},
    {k16Bit, nullptr, false, false},        {nullptr, nullptr, false, true},
    {nullptr, nullptr, false, true},        {k8Bit, nullptr, false, false},
    {k8Bit, nullptr, false, false},         {k8Bit, "18F24K50", false, false},
    {k8Bit, "18F24K50", false, false},      {k16Bit, "33EP256MU806", false, false},
    {k16Bit, "33EP256MU806", false, false}, {k16Bit, "33EP256MU806", false, false},
    {k16Bit, "33EP256MU806", true, false},  {k16Bit, "33EP256MU806", false, false},
    {k8Bit, "18F4550", false, false},       {k8Bit, "18F4550", false, false},
    {k16Bit, "TB5203", true, false},        {k16Bit, "TB5206", true, false},
    {k16Bit, "TB5202", true, false},        {k16Bit, "TB5204", true, false},
    {k16Bit, "TILECORE", true, false},
}};

}  // namespace

const ChipListRow& ChipListTable::Row(int kind)
{
    // The array has 25 rows, so 24 is the last kind with its own; 0, -3 and 25 all give row 0. The
    // sign is tested before the cast because a negative int would become a huge index.
    const bool known = kind > 0 && kind < static_cast<int>(kRows.size());
    return kRows[known ? static_cast<std::size_t>(kind) : 0];
}

const std::vector<std::string>& ChipListTable::ArmChips()
{
    static const std::vector<std::string> chips = {
        "KX180",        "TIKOARM",      "AT91SAM7S16",  "AT91SAM7S161",
        "AT91SAM7S32",  "AT91SAM7S321", "AT91SAM7S64",  "AT91SAM7S64_EK",
        "AT91SAM7S128", "AT91SAM7S256", "AT91SAM7S512",
    };
    return chips;
}
