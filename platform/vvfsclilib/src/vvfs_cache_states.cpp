// Operations 21, 22 and 23: the driver's cache-enable bits ($HELVANE_HOME/vvfs/cache_states,
// 0xbb when absent) and flushes (value 1 or 2; each counted in vvfs/flushes).
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "vvfs_mount_table.h"
#include "vvfs_ops.h"
#include "vvfs_state.h"
#include "vvfsclilib/vvfs_ctl.h"

namespace {

// The six cache bits together, 0xbb, answered while no state has been set.
constexpr uint32_t kAllCaches = 0x1 | 0x80 | 0x20 | 0x2 | 0x10 | 0x8;

int get_states(int, const uintptr_t *, void *record, size_t size, tbs_status_t *status) {
    auto *bits = vvfsx::record_of<uint32_t>(record, size);
    if (bits == nullptr) return EINVAL;
    std::string text;
    // A failed read goes back as the driver status with return 0, and the caller's word is left
    // untouched.
    if ((*status = vvfsx::read_home_table("vvfs/cache_states", text)) != TBS_ST_OK) return 0;
    *bits = text.empty() ? kAllCaches : static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 0));
    return 0;
}

int set_states(int, const uintptr_t *, void *record, size_t size, tbs_status_t *status) {
    auto *bits = vvfsx::record_of<uint32_t>(record, size);
    if (bits == nullptr) return EINVAL;
    *status = vvfsx::write_home_table("vvfs/cache_states", std::to_string(*bits) + "\n");
    return 0;
}

int flush(int, const uintptr_t *, void *record, size_t size, tbs_status_t *status) {
    auto *value = vvfsx::record_of<uint32_t>(record, size);
    // Only the two flush values are accepted; any other value is a system error, not a driver
    // status.
    if (value == nullptr || (*value != 1 && *value != 2)) return EINVAL;
    *status = vvfsx::append_home_line("vvfs/flushes", std::to_string(*value));
    return 0;
}

const vvfsx::OpRegistrar registered_21(VVFS_OP_GET_CACHE_STATES, &get_states);
const vvfsx::OpRegistrar registered_22(VVFS_OP_SET_CACHE_STATES, &set_states);
const vvfsx::OpRegistrar registered_23(VVFS_OP_FLUSH, &flush);

}  // namespace
