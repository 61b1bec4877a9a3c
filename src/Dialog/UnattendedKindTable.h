#pragma once

#include "CommandLineSwitches.h"

// Settings of an unattended attempt for each device kind: the board switch the command line
// must carry, and the chip, chip table and block length used where the command line names none.
struct UnattendedKindRow {
    bool CommandLineSwitches::*requiredSwitch;  // null: the kind needs no switch
    const char* defaultChip;                    // null: no chip
    const char* defaultTable;                   // null: no chip table
    int blockSize;                              // the program image's requestedBlockSize
};

class UnattendedKindTable {
public:
    // The row of `kind`; kinds outside 1..24 need no switch and name no chip or table.
    static const UnattendedKindRow& Row(int kind);
};
