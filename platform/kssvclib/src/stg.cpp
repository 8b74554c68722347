/*
 * Allocation areas that hand out memory in order from blocks and free it all at once, plus heap
 * wrappers that go through an optional process-wide allocator hook. stg_alloc carves space from
 * the block at the head of an area's list, pushes a fresh block of the standard size when the
 * request does not fit, and gives an oversized request a block of its own linked behind the head.
 * Memory from an area is freed only by stg_free_area or stg_delete_area. STG_AREA_NULL is refused
 * and STG_AREA_HEAP is routed to stg_malloc. Every release goes through std::free, so a hook must
 * return memory that std::free can release.
 */
#include "kssvclib/stg.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "imsg_internal.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define STG_POISON(address, size) ASAN_POISON_MEMORY_REGION(address, size)
#define STG_UNPOISON(address, size) ASAN_UNPOISON_MEMORY_REGION(address, size)
// A gap between arena blocks so that ASan sees an overrun into the next one.
constexpr size_t kRedzone = 16;
#else
#define STG_POISON(address, size) ((void)(address), (void)(size))
#define STG_UNPOISON(address, size) ((void)(address), (void)(size))
constexpr size_t kRedzone = 0;
#endif

namespace {

// Every arena request is rounded to a multiple of this, so each following allocation stays
// aligned.
constexpr size_t kAlign = alignof(std::max_align_t);
constexpr size_t kDefaultBlockSize = 1024;

std::atomic<stg_allocator_t> g_allocator{nullptr};

void *raw_alloc(size_t size) {
    const stg_allocator_t allocator = g_allocator.load();
    return allocator != nullptr ? allocator(size) : std::malloc(size);
}

// False when rounding up would overflow.
bool round_up(size_t size, size_t *rounded) {
    if (size > SIZE_MAX - (kAlign - 1)) {
        return false;
    }
    *rounded = (size + kAlign - 1) & ~(kAlign - 1);
    return true;
}

struct Block {
    Block *next;
    size_t capacity;  // usable bytes after the header
};
// The header is rounded the same way, so block_data is aligned too.
constexpr size_t kHeader = (sizeof(Block) + kAlign - 1) & ~(kAlign - 1);

unsigned char *block_data(Block *block) { return reinterpret_cast<unsigned char *>(block) + kHeader; }

Block *new_block(size_t capacity) {
    if (capacity > SIZE_MAX - kHeader) {
        return nullptr;
    }
    auto *block = static_cast<Block *>(raw_alloc(kHeader + capacity));
    if (block == nullptr) {
        return nullptr;
    }
    block->next = nullptr;
    block->capacity = capacity;
    // Unused block space is poisoned; stg_alloc unpoisons only the bytes it hands out.
    STG_POISON(block_data(block), capacity);
    return block;
}

void free_block(Block *block) {
    // The data is unpoisoned before freeing so the allocator can reuse it without sanitizer
    // reports.
    STG_UNPOISON(block_data(block), block->capacity);
    std::free(block);
}

}  // namespace

// The current block heads the list; its free space starts at `used`. Allocations larger than
// a block get a block of their own, linked behind the current one.
struct stg_area_s {
    // The capacity of each standard block, already rounded to kAlign.
    size_t block_size;
    Block *blocks;
    // Offset of the first free byte in the head block.
    size_t used;
};

namespace {

bool is_arena(stg_area_t area) { return area != STG_AREA_NULL && area != STG_AREA_HEAP; }

// Frees every block except keep, which stays as the only block and is emptied and poisoned again,
// so earlier pointers into it must no longer be used.
void release_blocks(stg_area_t area, Block *keep) {
    for (Block *block = area->blocks; block != nullptr;) {
        Block *next = block->next;
        if (block != keep) {
            free_block(block);
        }
        block = next;
    }
    area->blocks = keep;
    area->used = 0;
    if (keep != nullptr) {
        keep->next = nullptr;
        STG_POISON(block_data(keep), keep->capacity);
    }
}

}  // namespace

extern "C" stg_area_t stg_create_area(size_t size_hint) {
    auto *area = static_cast<stg_area_t>(raw_alloc(sizeof(stg_area_s)));
    if (area == nullptr) {
        return STG_AREA_NULL;
    }
    // A hint of 0 gives 1024; a hint too large to round becomes the largest aligned size.
    size_t block_size = size_hint != 0 ? size_hint : kDefaultBlockSize;
    if (!round_up(block_size, &block_size)) {
        block_size = SIZE_MAX & ~(kAlign - 1);
    }
    area->block_size = block_size;
    area->blocks = nullptr;
    area->used = 0;
    return area;
}

extern "C" void *stg_alloc(stg_area_t area, size_t size) {
    if (area == STG_AREA_NULL) {
        imsg_print(IMSG_ERROR, ks_runtime_msg_table(), KS_RT_MSG_AREA_ZERO, "stg_alloc");
        return nullptr;
    }
    if (area == STG_AREA_HEAP) {
        return stg_malloc(size);
    }
    size_t needed = 0;
    // A request for 0 bytes is treated as 1, so each call returns a distinct address.
    if (!round_up(std::max<size_t>(size, 1), &needed) || needed > SIZE_MAX - kRedzone) {
        return nullptr;
    }
    // The redzone bytes are added to the request but never unpoisoned, so under ASan they stay
    // poisoned between results.
    needed += kRedzone;
    Block *current = area->blocks;
    // Example with kAlign 16 and no redzone: with 1024-byte blocks and 1000 used, a 20-byte
    // request needs 32, which does not fit in the 24 bytes left.
    if (current == nullptr || current->capacity - area->used < needed) {
        // Linking an oversized block behind the head leaves the head's free space available for
        // later small requests.
        if (needed > area->block_size) {
            Block *own = new_block(needed);
            if (own == nullptr) {
                return nullptr;
            }
            if (current == nullptr) {
                // Nothing to keep filling: the own block becomes current, and full.
                area->blocks = own;
                // used equals the block's capacity, so the next request starts a fresh standard
                // block.
                area->used = needed;
            } else {
                own->next = current->next;
                current->next = own;
            }
            STG_UNPOISON(block_data(own), size);
            return block_data(own);
        }
        Block *fresh = new_block(area->block_size);
        if (fresh == nullptr) {
            return nullptr;
        }
        // The new block becomes the head; the old one keeps its allocations but its leftover space
        // is no longer used.
        fresh->next = current;
        area->blocks = fresh;
        area->used = 0;
        current = fresh;
    }
    unsigned char *result = block_data(current) + area->used;
    area->used += needed;
    STG_UNPOISON(result, size);
    return result;
}

extern "C" char *stg_area_strdup(stg_area_t area, const char *text) {
    if (text == nullptr) {
        return nullptr;
    }
    const size_t length = std::strlen(text);
    auto *copy = static_cast<char *>(stg_alloc(area, length + 1));
    if (copy != nullptr) {
        std::memcpy(copy, text, length + 1);
    }
    return copy;
}

extern "C" void stg_free_area(stg_area_t area, int keep) {
    if (!is_arena(area)) {
        return;
    }
    Block *kept = nullptr;
    if (keep != 0) {
        // Keep a block of the standard size; a block made for one large allocation goes.
        for (Block *block = area->blocks; block != nullptr; block = block->next) {
            // A block made for one large request always has a capacity above block_size, so it is
            // never the one kept.
            if (block->capacity == area->block_size) {
                kept = block;
                break;
            }
        }
    }
    release_blocks(area, kept);
}

extern "C" void stg_delete_area(stg_area_t area) {
    if (!is_arena(area)) {
        return;
    }
    release_blocks(area, nullptr);
    std::free(area);
}

extern "C" void stg_delete_area_adr(stg_area_t *area) {
    if (area == nullptr) {
        return;
    }
    // The caller's handle is set to STG_AREA_NULL so later calls through it are refused.
    stg_delete_area(*area);
    *area = STG_AREA_NULL;
}

// A request for 0 bytes allocates 1.
extern "C" void *stg_malloc(size_t size) { return raw_alloc(std::max<size_t>(size, 1)); }

extern "C" void *stg_realloc(void *block, size_t size) {
    size = std::max<size_t>(size, 1);
    if (g_allocator.load() == nullptr) {
        return std::realloc(block, size);
    }
    // The hook only allocates: move the contents by hand.
    void *moved = raw_alloc(size);
    // A null block makes this act like stg_malloc; if allocation fails, the old block is not
    // freed.
    if (moved == nullptr || block == nullptr) {
        return moved;
    }
    // Copies as many bytes as both the new size and the old block's usable size allow, so
    // shrinking truncates and growing leaves the tail uninitialized.
    std::memcpy(moved, block, std::min(size, malloc_usable_size(block)));
    std::free(block);
    return moved;
}

extern "C" char *stg_strdup(const char *text) {
    if (text == nullptr) {
        return nullptr;
    }
    const size_t length = std::strlen(text);
    auto *copy = static_cast<char *>(stg_malloc(length + 1));
    if (copy != nullptr) {
        std::memcpy(copy, text, length + 1);
    }
    return copy;
}

extern "C" void stg_free(void *block) { std::free(block); }

// The hook is atomic, so a concurrent allocation uses either the old hook or the new one.
extern "C" void stg_set_allocator(stg_allocator_t allocator) { g_allocator.store(allocator); }
