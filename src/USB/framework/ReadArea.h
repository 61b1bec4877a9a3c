#pragma once

// Memory areas that ReadChip and AdjustReadArea take. Any other value is rejected by the drivers
// that read areas (failure 19).
enum ReadArea : int {
    ReadAreaEeprom = 1,
    ReadAreaConfig = 2,
    ReadAreaProgram = 3,
};
