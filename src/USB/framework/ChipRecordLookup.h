#pragma once

#include <string>

class ParseCsvFile;

// The chip-table lookup that the HID bootloader drivers share: fills the caller's chip record
// from the line of `chipName` in `tableFile`, whose memory sizes must be plausible for the
// chip's family (30 otherwise). Failures of the table pass through.
class ChipRecordLookup {
public:
    static int Load(ParseCsvFile* chip, const std::string& tableFile, const std::string& chipName);
};
