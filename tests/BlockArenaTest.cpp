// Large pages go only to the slabs the expected blocks fill: the last, partly filled slab of an
// image keeps small pages, so it costs only what its blocks use.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "BlockArena.h"

namespace {

std::vector<std::uintptr_t> hookedSlabs;

void RecordSlab(void* slab, std::size_t)
{
    hookedSlabs.push_back(reinterpret_cast<std::uintptr_t>(slab));
}

std::uintptr_t SlabOf(const void* memory)
{
    return reinterpret_cast<std::uintptr_t>(memory) & ~(BlockArena::kSlabSize - 1);
}

// Allocates `count` blocks of `bytes`, noting the slabs the hook ran on meanwhile.
std::vector<void*> Allocate(std::size_t count, std::size_t bytes)
{
    hookedSlabs.clear();
    BlockArena::SetSlabHook(&RecordSlab);
    std::vector<void*> blocks;
    for (std::size_t i = 0; i < count; ++i) {
        blocks.push_back(BlockArena::Allocate(bytes));
    }
    BlockArena::SetSlabHook(nullptr);
    return blocks;
}

void FreeAll(const std::vector<void*>& blocks)
{
    for (void* block : blocks) {
        BlockArena::Free(block);
    }
}

TEST(BlockArenaTest, LargePagesOnlyForTheSlabsTheExpectedBlocksFill)
{
    constexpr std::size_t kBlock = 264;  // a block of 256 bytes with its start and length
    const std::size_t perSlab = BlockArena::kSlabSize / kBlock;
    const std::size_t count = 3 * perSlab + 100;  // three slabs and a little

    BlockArena::Expect(count, kBlock);
    const std::vector<void*> blocks = Allocate(count, kBlock);
    BlockArena::Expect(0, 0);
    // The slab in use before may have had room, so two or three slabs are filled.
    EXPECT_GE(hookedSlabs.size(), 2u);
    EXPECT_LE(hookedSlabs.size(), 3u);
    for (const std::uintptr_t slab : hookedSlabs) {
        const auto inSlab = std::count_if(blocks.begin(), blocks.end(),
                                          [&](void* block) { return SlabOf(block) == slab; });
        EXPECT_EQ(static_cast<std::size_t>(inSlab), perSlab) << "a slab with large pages is full";
    }
    EXPECT_EQ(std::count(hookedSlabs.begin(), hookedSlabs.end(), SlabOf(blocks.back())), 0)
        << "the last, partly filled slab has small pages";
    FreeAll(blocks);

    // Blocks nobody announced get no large pages.
    const std::vector<void*> unexpected = Allocate(2 * perSlab, kBlock);
    EXPECT_TRUE(hookedSlabs.empty());
    FreeAll(unexpected);
}

}  // namespace
