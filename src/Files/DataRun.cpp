/*
 * Writes the gathered run to the image and forgets it.
 */
#include "Files/DataRun.h"

#include "UserProgram.h"

void DataRun::Flush()
{
    if (used_ > 0) {
        image_.WriteBytes(bytes_, used_, start_);
        used_ = 0;
    }
    // No 32-bit address equals this, so the next Add starts afresh.
    end_ = UINT64_MAX;
}
