#pragma once

#include <cstddef>

// Asks the kernel to back `bytes` of anonymous memory at `memory` with large pages where it
// can: a program image of many megabytes is then built with a few page faults instead of
// thousands. Only advice: nothing changes when the kernel declines.
void AdviseHugePages(void* memory, std::size_t bytes);
