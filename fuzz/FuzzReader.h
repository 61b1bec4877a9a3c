#pragma once

// Shared body of the reader fuzz targets. The first input byte chooses the
// image's block size and whether the image already holds data; the rest is the
// file. Checks, beyond "no crash, leak or hang":
//   - a failed load leaves the image exactly as it was;
//   - a load keeps the blocks sorted and disjoint;
//   - saving in the same format and loading that file gives the same image
//     (for binary files: the same bytes from address 0).

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "NullProgressSink.h"
#include "USB/framework/CorvaneException.h"
#include "UserProgram.h"

namespace fuzz {

inline std::vector<std::pair<uint64_t, std::vector<uint8_t>>> Content(const UserProgram& image)
{
    std::vector<std::pair<uint64_t, std::vector<uint8_t>>> content;
    for (const auto& block : image.Blocks()) {
        content.push_back({uint64_t{block->start} << 16 | static_cast<uint64_t>(block->length),
                           std::vector<uint8_t>(block->data(), block->data() + block->length)});
    }
    return content;
}

inline void Check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "check failed: %s\n", what);
        std::abort();
    }
}

inline bool SortedAndDisjoint(const UserProgram& image)
{
    const auto& blocks = image.Blocks();
    for (size_t i = 0; i < blocks.size(); ++i) {
        if (blocks[i]->length < 1 || (i > 0 && blocks[i]->start < blocks[i - 1]->end())) {
            return false;
        }
    }
    return true;
}

inline std::string TempName(const char* tag, const char* extension)
{
    return "/dev/shm/corvane-fuzz-" + std::to_string(getpid()) + "-" + tag + extension;
}

inline int FuzzReader(const char* extension, const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    static const int32_t kBlockSizes[] = {256, 1, 7, 512, 2048, 256, 100, 1024};
    const int32_t blockSize = kBlockSizes[data[0] & 7];
    const bool prefilled = (data[0] & 8) != 0;
    const std::string input = TempName("in", extension);
    std::FILE* file = std::fopen(input.c_str(), "wb");
    Check(file != nullptr, "temporary input file");
    std::fwrite(data + 1, 1, size - 1, file);
    std::fclose(file);

    NullProgressSink progress;
    UserProgram image(progress);
    image.requestedBlockSize = blockSize;
    if (prefilled) {
        const uint8_t bytes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};
        image.blockSize = static_cast<uint32_t>(blockSize);
        image.WriteBytes(bytes, sizeof bytes, 0x3F8);
    }
    const auto before = Content(image);
    try {
        image.Load(input);
    } catch (const CorvaneException&) {
        Check(Content(image) == before, "a failed load changed the image");
        std::remove(input.c_str());
        return 0;
    }
    std::remove(input.c_str());
    Check(SortedAndDisjoint(image), "blocks sorted and disjoint");
    if (image.IsEmpty()) {
        return 0;
    }
    const bool binary = std::string(extension) == ".bin";
    // A binary file holds every byte from the first block on: keep it small.
    if (binary && image.HighestAddress() - image.LowestAddress() > (1u << 24)) {
        return 0;
    }
    const std::string output = TempName("out", extension);
    image.Save(output);
    UserProgram reloaded(progress);
    reloaded.requestedBlockSize = blockSize;
    reloaded.Load(output);
    std::remove(output.c_str());
    if (binary) {
        const size_t span = image.HighestAddress() - image.LowestAddress() + 1;
        std::vector<uint8_t> expected(span), actual(span);
        image.ReadBytes(image.LowestAddress(), expected.data(), span);
        reloaded.ReadBytes(0, actual.data(), span);
        Check(expected == actual, "binary round trip");
    } else {
        Check(Content(reloaded) == Content(image), "round trip");
    }
    return 0;
}

}  // namespace fuzz
