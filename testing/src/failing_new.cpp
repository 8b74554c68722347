// Global operator new and delete over malloc and free, with the failure switch of
// hvtest/failing_new.h.
#include "hvtest/failing_new.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

// Allocations still allowed; negative while no FailingNew lives.
std::atomic<long> g_allowed{-1};
std::atomic<long> g_refused{0};

bool refuse() {
    long allowed = g_allowed.load();
    while (allowed > 0) {
        if (g_allowed.compare_exchange_weak(allowed, allowed - 1)) {
            return false;
        }
    }
    if (allowed < 0) {
        return false;
    }
    g_refused.fetch_add(1);
    return true;
}

void *allocate(std::size_t size, std::size_t alignment) noexcept {
    if (refuse()) {
        return nullptr;
    }
    if (size == 0) {
        size = 1;
    }
    if (alignment <= alignof(std::max_align_t)) {
        return std::malloc(size);
    }
    void *block = nullptr;
    return posix_memalign(&block, alignment, size) == 0 ? block : nullptr;
}

void *allocate_or_throw(std::size_t size, std::size_t alignment) {
    void *block = allocate(size, alignment);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    return block;
}

constexpr std::size_t kPlain = alignof(std::max_align_t);

}  // namespace

namespace hvtest {

FailingNew::FailingNew(long allowed) {
    g_refused.store(0);
    g_allowed.store(allowed < 0 ? 0 : allowed);
}

FailingNew::~FailingNew() { g_allowed.store(-1); }

long FailingNew::refused() const { return g_refused.load(); }

}  // namespace hvtest

void *operator new(std::size_t size) { return allocate_or_throw(size, kPlain); }
void *operator new[](std::size_t size) { return allocate_or_throw(size, kPlain); }
void *operator new(std::size_t size, std::align_val_t alignment) {
    return allocate_or_throw(size, static_cast<std::size_t>(alignment));
}
void *operator new[](std::size_t size, std::align_val_t alignment) {
    return allocate_or_throw(size, static_cast<std::size_t>(alignment));
}
void *operator new(std::size_t size, const std::nothrow_t &) noexcept { return allocate(size, kPlain); }
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept { return allocate(size, kPlain); }
void *operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t &) noexcept {
    return allocate(size, static_cast<std::size_t>(alignment));
}
void *operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t &) noexcept {
    return allocate(size, static_cast<std::size_t>(alignment));
}

void operator delete(void *block) noexcept { std::free(block); }
void operator delete[](void *block) noexcept { std::free(block); }
void operator delete(void *block, std::size_t) noexcept { std::free(block); }
void operator delete[](void *block, std::size_t) noexcept { std::free(block); }
void operator delete(void *block, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void *block, std::align_val_t) noexcept { std::free(block); }
void operator delete(void *block, std::size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void *block, std::size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete(void *block, const std::nothrow_t &) noexcept { std::free(block); }
void operator delete[](void *block, const std::nothrow_t &) noexcept { std::free(block); }
void operator delete(void *block, std::align_val_t, const std::nothrow_t &) noexcept { std::free(block); }
void operator delete[](void *block, std::align_val_t, const std::nothrow_t &) noexcept { std::free(block); }
