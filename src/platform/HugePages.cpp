/*
 * Passes the range to madvise and ignores whether the kernel accepts the hint.
 */
#include "platform/HugePages.h"

#include <sys/mman.h>

void AdviseHugePages(void* memory, std::size_t bytes)
{
    madvise(memory, bytes, MADV_HUGEPAGE);
}
