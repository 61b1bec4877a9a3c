#pragma once

#include <string>
#include <vector>

// What the chip list offers for each device kind: the chip table it lists (or the fixed ARM
// list) and the chip it selects.
struct ChipListRow {
    const char* table;        // chip table file; null when the kind lists no table
    const char* defaultChip;  // chip to select; null leaves the selected chip unchanged
    bool commandLineFirst;    // the command line's chip, when given, wins over defaultChip
    bool fixedArmList;        // the fixed list of ARM chips instead of a table
};

class ChipListTable {
public:
    // The row of `kind`; kinds outside 1..24 list nothing.
    static const ChipListRow& Row(int kind);
    // The ARM chips of kinds 7 and 8, in list order.
    static const std::vector<std::string>& ArmChips();
    // The first entry of a table's list, standing for "no chip".
    static constexpr const char* kSelectChip = "<select chip>";
};
