// Operation 60: cache sizes computed from the scaling factor.
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "vvfs_ops.h"
#include "vvfsclilib/vvfs.h"

namespace {

constexpr int kSlots = 22;
constexpr int kScaleSlot = 16;
constexpr int32_t kMaxScale = 1000;

struct Tunables {
    int32_t version;
    uint32_t flags;
    int32_t slots[kSlots];
};
static_assert(sizeof(Tunables) == VVFS_TUNABLES_SIZE);

int32_t computed(int slot, int32_t scale) {
    switch (slot) {
        case 17: return 1000 * scale;
        case 18: return 2000 * scale;
        case 19: return 50 * scale;
        case 20: return 300 * scale;
        case 21: return 400 * scale;
        default: return (slot + 1) * 100 * scale;
    }
}

int cache_sizes(int, const uintptr_t *, void *record, size_t size, tbs_status_t *status) {
    if (record == nullptr || size != sizeof(Tunables)) return EINVAL;
    Tunables tunables;
    std::memcpy(&tunables, record, sizeof tunables);
    if (tunables.version != VVFS_TUNABLES_VERSION) {
        *status = TBS_ST_VERSION_MISMATCH;
        return 0;
    }
    const bool scale_given = (tunables.flags & (1u << kScaleSlot)) != 0 && tunables.slots[kScaleSlot] != -1;
    const int32_t scale = scale_given ? tunables.slots[kScaleSlot] : VVFS_DEFAULT_SCALE;
    if (scale <= 0 || scale > kMaxScale) {
        *status = TBS_ST_INVALID_ARG;
        return 0;
    }
    tunables.slots[kScaleSlot] = scale;
    for (int slot = 0; slot < kSlots; ++slot) {
        if (slot != kScaleSlot && (tunables.flags & (1u << slot)) == 0) tunables.slots[slot] = computed(slot, scale);
    }
    std::memcpy(record, &tunables, sizeof tunables);
    *status = TBS_ST_OK;
    return 0;
}

const vvfsx::OpRegistrar registered(VVFS_OP_CACHE_SIZES, &cache_sizes);

}  // namespace
