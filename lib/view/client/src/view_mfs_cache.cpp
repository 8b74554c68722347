// Cache sizes computed by the file-system driver.
#include <cstdint>
#include <cstring>

#include "view_mfs_call.h"
#include "viewclilib/view_mfs.h"
#include "vvfsclilib/vvfs.h"

extern "C" tbs_status_t view_mfs_compute_cache_sizes(void *tunables) {
    if (tunables == nullptr) return TBS_ST_INVALID_ARG;
    const int32_t version = VVFS_TUNABLES_VERSION;
    std::memcpy(tunables, &version, sizeof version);
    return view_mfs::call_driver(VVFS_OP_CACHE_SIZES, 0, nullptr, tunables, VVFS_TUNABLES_SIZE, false).result();
}
