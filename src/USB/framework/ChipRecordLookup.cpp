/*
 * Loads a chip record and then checks it, in that order; returns 0 for a null record, else 1.
 */
#include "USB/framework/ChipRecordLookup.h"

#include "scripts/ParseCsvFile.h"

int ChipRecordLookup::Load(ParseCsvFile* chip, const std::string& tableFile,
                           const std::string& chipName)
{
    if (!chip) {
        return 0;
    }
    chip->LookupChip(tableFile, chipName, std::string(), 0, 1);
    chip->RequirePlausibleMemory();
    return 1;
}
