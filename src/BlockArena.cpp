#include "BlockArena.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <unordered_map>

namespace {

constexpr std::size_t kAlignment = 8;

std::size_t Aligned(std::size_t bytes)
{
    return (bytes + kAlignment - 1) & ~(kAlignment - 1);
}

struct Arena {
    std::mutex mutex;
    std::byte* slab = nullptr;  // the slab allocations are carved from
    std::size_t used = 0;       // bytes of it handed out
    std::size_t* slabLive = nullptr;  // its entry in `live`
    std::size_t expected = 0;         // bytes of allocations still expected
    // The slab freed from last and its entry in `live`: an image is freed block by block in
    // order, so nearly every Free finds its slab here without a lookup.
    std::byte* freeing = nullptr;
    std::size_t* freeingLive = nullptr;
    // Allocations still in use, per slab. Kept apart from the slabs, so that a slab is all
    // block memory and an image of whole slabs wastes nothing.
    std::unordered_map<std::byte*, std::size_t> live;
};

Arena& TheArena()
{
    static Arena* arena = new Arena;  // never destroyed: blocks may outlive static objects
    return *arena;
}

std::atomic<BlockArena::SlabHook> slabHook{nullptr};

std::byte* SlabOf(void* memory)
{
    const auto address = reinterpret_cast<std::uintptr_t>(memory);
    return reinterpret_cast<std::byte*>(address & ~(BlockArena::kSlabSize - 1));
}

// Gives a slab that holds no block back to the system.
void Release(Arena& arena, std::byte* slab)
{
    arena.live.erase(slab);
    if (arena.freeing == slab) {
        arena.freeing = nullptr;
    }
    std::free(slab);
}

}  // namespace

void* BlockArena::Allocate(std::size_t bytes)
{
    bytes = Aligned(bytes);
    if (bytes > kSlabSize / 4) {
        throw std::bad_alloc();
    }
    Arena& arena = TheArena();
    const std::lock_guard lock(arena.mutex);
    if (!arena.slab || arena.used + bytes > kSlabSize) {
        // A full slab is freed by its last block; an empty one has no block left to do it.
        if (arena.slab && *arena.slabLive == 0) {
            Release(arena, arena.slab);
        }
        arena.slab = nullptr;
        void* slab = std::aligned_alloc(kSlabSize, kSlabSize);
        if (!slab) {
            throw std::bad_alloc();
        }
        const SlabHook hook = slabHook.load();
        if (hook && arena.expected >= kSlabSize) {
            hook(slab, kSlabSize);
        }
        arena.slab = static_cast<std::byte*>(slab);
        arena.used = 0;
        arena.slabLive = &(arena.live[arena.slab] = 0);
    }
    std::byte* memory = arena.slab + arena.used;
    arena.used += bytes;
    arena.expected -= std::min(arena.expected, bytes);
    ++*arena.slabLive;
    return memory;
}

void BlockArena::Free(void* memory)
{
    if (!memory) {
        return;
    }
    Arena& arena = TheArena();
    std::byte* const slab = SlabOf(memory);
    const std::lock_guard lock(arena.mutex);
    if (slab != arena.freeing) {
        arena.freeing = slab;
        arena.freeingLive = &arena.live[slab];
    }
    if (--*arena.freeingLive > 0) {
        return;
    }
    if (slab == arena.slab) {
        arena.used = 0;  // the current slab is empty: start it again
    } else {
        Release(arena, slab);
    }
}

void BlockArena::Expect(std::size_t count, std::size_t bytes)
{
    Arena& arena = TheArena();
    const std::lock_guard lock(arena.mutex);
    const std::size_t each = Aligned(bytes);
    arena.expected = each == 0 || count <= SIZE_MAX / each ? count * each : SIZE_MAX;
}

void BlockArena::SetSlabHook(SlabHook hook)
{
    slabHook.store(hook);
}
