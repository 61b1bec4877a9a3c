// libFuzzer target: the hex reader, with a round trip through its writer.
#include "FuzzReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzz::FuzzReader(".hex", data, size);
}
