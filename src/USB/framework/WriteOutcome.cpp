/*
 * Keeps the byte counts of the latest write in one global: a send resets them, then the driver's
 * plan fills them in and throws when there is nothing to send.
 */
#include "USB/framework/WriteOutcome.h"

#include "USB/framework/CorvaneException.h"

WriteOutcome LastWrite;

void BeginWriteCount()
{
    LastWrite = WriteOutcome();
}

void PlanWrite(const char* function, std::uint64_t sending, const std::vector<DataRange>& leftOut,
               const std::string& why)
{
    LastWrite.counted = true;
    LastWrite.sentBytes = sending;
    LastWrite.leftOutBytes = 0;
    for (const DataRange& range : leftOut) {
        // Both ends belong to the range: 0x10 to 0x1F is 16 bytes.
        LastWrite.leftOutBytes += range.last - range.first + 1;
    }
    // The counts are already stored here, so they stay readable after the failure below.
    if (sending > 0) {
        return;
    }
    std::string where = "the program holds no data";
    if (!leftOut.empty()) {
        where = "its data at " + leftOut.front().Text();
        if (leftOut.size() > 1) {
            where += " and " + std::to_string(leftOut.size() - 1) + " more ranges";
        }
        where += " lies where the board does not write";
    }
    CORVANE_FAIL_DETAIL(2, function, "nothing of the program can be written: " + where + " (" +
                                         why + ")");
}
