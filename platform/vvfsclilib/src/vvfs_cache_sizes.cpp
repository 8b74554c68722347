// Operations 60 (cache sizes computed from the scaling factor), 47 (sizes set) and 57 (the
// sizes in force: those set, else the defaults), over $HELVANE_HOME/vvfs/cache_sizes.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <string>
#include <vector>

#include "vvfs_mount_table.h"
#include "vvfs_ops.h"
#include "vvfs_state.h"
#include "vvfsclilib/vvfs_ctl.h"
#include "vvfsclilib/vvfs.h"

namespace {

// The record carries 22 size slots; slot 16 holds the scaling factor, which must lie in 1..1000.
constexpr int kSlots = 22;
constexpr int kScaleSlot = 16;
constexpr int32_t kMaxScale = 1000;

// Bit n of flags marks slot n as given by the caller.
struct Tunables {
    int32_t version;
    uint32_t flags;
    int32_t slots[kSlots];
};
// 4 + 4 + 22 × 4 = 96 bytes; the layout must match the driver's record size exactly.
static_assert(sizeof(Tunables) == VVFS_TUNABLES_SIZE);

// The default for a slot at a given scale: slots 17 to 21 have their own multipliers, and the rest
// grow with their index, e.g. slot 3 at scale 2 is (3 + 1) × 100 × 2 = 800.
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
    // The scale counts as given only when its flag bit is set and its value is other than -1;
    // otherwise the default scale is used.
    const bool scale_given = (tunables.flags & (1u << kScaleSlot)) != 0 && tunables.slots[kScaleSlot] != -1;
    const int32_t scale = scale_given ? tunables.slots[kScaleSlot] : VVFS_DEFAULT_SCALE;
    if (scale <= 0 || scale > kMaxScale) {
        *status = TBS_ST_INVALID_ARG;
        return 0;
    }
    // The chosen scale is written back so the caller sees it even when it was defaulted; flagged
    // slots keep their values, e.g. flags 1 << 16 with slot 16 = 4 gives slot 0 = 400 and slot 17
    // = 4000.
    tunables.slots[kScaleSlot] = scale;
    for (int slot = 0; slot < kSlots; ++slot) {
        if (slot != kScaleSlot && (tunables.flags & (1u << slot)) == 0) tunables.slots[slot] = computed(slot, scale);
    }
    // The whole record comes back with version and flags as sent; nothing is stored in the table.
    std::memcpy(record, &tunables, sizeof tunables);
    *status = TBS_ST_OK;
    return 0;
}

// The sizes in force: the table's 22 slots, else the defaults.
Tunables in_force() {
    // Starts from the defaults, so a missing table yields the computed values at the default
    // scale.
    Tunables tunables{VVFS_TUNABLES_VERSION, 0, {}};
    for (int slot = 0; slot < kSlots; ++slot) tunables.slots[slot] = computed(slot, VVFS_DEFAULT_SCALE);
    tunables.slots[kScaleSlot] = VVFS_DEFAULT_SCALE;
    std::string text;
    vvfsx::read_home_table("vvfs/cache_sizes", text);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    const std::vector<std::string_view> fields = vvfsx::split_fields(text);
    // A table without exactly 22 fields is ignored as a whole rather than merged slot by slot.
    if (fields.size() == kSlots) {
        for (int slot = 0; slot < kSlots; ++slot) {
            tunables.slots[slot] = static_cast<int32_t>(std::strtol(std::string(fields[slot]).c_str(), nullptr, 10));
        }
    }
    return tunables;
}

// Checks the record's version; false with *status 1007 when it is not 7.
bool versioned(void *record, size_t size, Tunables &tunables, tbs_status_t *status) {
    std::memcpy(&tunables, record, sizeof tunables);
    if (size != sizeof(Tunables) || tunables.version == VVFS_TUNABLES_VERSION) return true;
    *status = TBS_ST_VERSION_MISMATCH;
    return false;
}

int set_sizes(int, const uintptr_t *, void *record, size_t size, tbs_status_t *status) {
    if (record == nullptr || size != sizeof(Tunables)) return EINVAL;
    Tunables given;
    if (!versioned(record, size, given, status)) return 0;
    Tunables kept = in_force();
    std::string text;
    for (int slot = 0; slot < kSlots; ++slot) {
        // Unflagged slots keep the value in force, so each call merges: flags 0x1 with slot 0 = 50
        // changes only slot 0, and all 22 slots are written so in_force reads them back.
        if ((given.flags & (1u << slot)) != 0) kept.slots[slot] = given.slots[slot];
        text += (slot != 0 ? "\t" : "") + std::to_string(kept.slots[slot]);
    }
    *status = vvfsx::write_home_table("vvfs/cache_sizes", text + "\n");
    return 0;
}

int get_sizes(int, const uintptr_t *, void *record, size_t size, tbs_status_t *status) {
    if (record == nullptr || size != sizeof(Tunables)) return EINVAL;
    Tunables tunables;
    if (!versioned(record, size, tunables, status)) return 0;
    const Tunables kept = in_force();
    // Only the slots are replaced; the caller's version and flags come back as sent.
    std::memcpy(tunables.slots, kept.slots, sizeof tunables.slots);
    std::memcpy(record, &tunables, sizeof tunables);
    *status = TBS_ST_OK;
    return 0;
}

const vvfsx::OpRegistrar registered(VVFS_OP_CACHE_SIZES, &cache_sizes);
const vvfsx::OpRegistrar registered_47(VVFS_OP_SET_CACHE_SIZES, &set_sizes);
const vvfsx::OpRegistrar registered_57(VVFS_OP_GET_CACHE_SIZES, &get_sizes);

}  // namespace
