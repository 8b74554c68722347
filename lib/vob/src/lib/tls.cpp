// Per-thread storage of the library and the one encoder built on it.
#include <atomic>

#include "kssvclib/hvthread.h"
#include "kssvclib/stg.h"
#include "lib_internal.h"
#include "vobstorlib/lib.h"

namespace {

// Created at most once through tls_once. tls_key_made records whether creation succeeded.
hvthread_key_t tls_key;
bool tls_key_made = false;
hvthread_once_t tls_once = HVTHREAD_ONCE_INIT;
// Set to 1 when a thread's block is first stored and never cleared in this file.
// tls_block_allocated reports it.
std::atomic<int> tls_allocated{0};

/* Per-thread destructors of the library's modules; none yet. */
using tls_destructor_t = void (*)(tls_block_t *);
// One entry per module destructor; null entries are skipped by tls_block_destroy.
constexpr tls_destructor_t kDestructors[] = {nullptr};

void tls_key_init() {
    // Registers tls_block_destroy as the key's destructor. If creation fails, the flag stays
    // false, and because the once-routine does not run again, every later tls_get_block returns
    // null.
    if (!tls_key_made && hvthread_key_create(&tls_key, tls_block_destroy) == 0) {
        tls_key_made = true;
    }
}

}  // namespace

extern "C" tls_block_t *tls_get_block(void) {
    if (hvthread_once(&tls_once, tls_key_init) != 0 || !tls_key_made) {
        return nullptr;
    }
    // A block already stored for this thread is returned as is, so each thread allocates at most
    // one.
    if (auto *block = static_cast<tls_block_t *>(hvthread_get_tls(tls_key)); block != nullptr) {
        return block;
    }
    auto *block = static_cast<tls_block_t *>(hvthread_alloc_tls(sizeof(tls_block_t)));
    if (block == nullptr) {
        return nullptr;
    }
    // If the block cannot be stored under the key, it is freed here so it is not left unowned, and
    // null is returned.
    if (hvthread_set_tls(tls_key, block) != 0) {
        hvthread_free_tls(block);
        return nullptr;
    }
    tls_allocated.store(1);
    return block;
}

extern "C" void tls_block_destroy(void *block) {
    if (block == nullptr) {
        return;
    }
    // Each module destructor runs on the block before the block's memory is released.
    for (tls_destructor_t destructor : kDestructors) {
        if (destructor != nullptr) {
            destructor(static_cast<tls_block_t *>(block));
        }
    }
    hvthread_free_tls(block);
}

int tls_block_allocated(void) { return tls_allocated.load(); }

bool_t xdr_u_long_ptr(XDR *xdrs, uint32_t **value) {
    switch (ks_xdr_getop(xdrs)) {
    case KS_XDR_ENCODE: {
        // Encodes a null pointer as 0, so a pointer to a stored 0 goes on the wire like null and
        // decodes as null.
        uint32_t word = *value != nullptr ? **value : 0;
        return xdr_u_int32_t(xdrs, &word);
    }
    case KS_XDR_DECODE: {
        uint32_t word = 0;
        if (!xdr_u_int32_t(xdrs, &word)) {
            return 0;
        }
        if (word == 0) {
            *value = nullptr;
            return 1;
        }
        tls_block_t *block = tls_get_block();
        if (block == nullptr) {
            return 0;
        }
        // The cell is parked in the thread block's scratch_cell only until it is taken into cell.
        // Once *value holds it, the caller owns it.
        block->scratch_cell = stg_malloc(sizeof(uint32_t));
        auto *cell = static_cast<uint32_t *>(block->scratch_cell);
        block->scratch_cell = nullptr;
        if (cell == nullptr) {
            return 0;
        }
        *cell = word;
        *value = cell;
        return 1;
    }
    // Any other operation returns success without touching *value.
    default:
        return 1;
    }
}
