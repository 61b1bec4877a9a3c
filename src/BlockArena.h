#pragma once

#include <cstddef>

// Memory for program blocks, carved from large slabs: building an image of many blocks costs one
// allocation per slab instead of one per block, and touches its pages in order. A slab goes back
// when its last block is freed. Safe to use from several threads.
class BlockArena {
public:
    static constexpr std::size_t kSlabSize = std::size_t{2} << 20;

    // `bytes` (at most a quarter of a slab) from the current slab, 8-byte aligned; throws
    // std::bad_alloc when no slab can be had.
    static void* Allocate(std::size_t bytes);
    // Memory from Allocate.
    static void Free(void* memory);

    // Says that about `count` allocations of `bytes` each are coming (a count of 0: none known).
    // Only a hint, for the slab hook below.
    static void Expect(std::size_t count, std::size_t bytes);

    // Runs on each new slab, before it is touched, that the expected allocations will fill; the
    // platform layer uses it to ask for large pages (fewer page faults while a big image is
    // built). The last, partly used slab of an image is left out: a large page would make it
    // cost 2 MiB of memory however little of it is used.
    using SlabHook = void (*)(void* slab, std::size_t bytes);
    static void SetSlabHook(SlabHook hook);
};
