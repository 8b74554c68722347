// Cache sizes computed by the file-system driver.
#include <cstdint>
#include <cstring>

#include "tbssvclib/tbs_msg.h"
#include "viewclilib/view_mfs.h"
#include "vvfsclilib/vvfs.h"

extern "C" tbs_status_t view_mfs_compute_cache_sizes(void *tunables) {
    if (tunables == nullptr) return TBS_ST_INVALID_ARG;
    const int32_t version = VVFS_TUNABLES_VERSION;
    std::memcpy(tunables, &version, sizeof version);
    tbs_status_t status = TBS_ST_OK;
    vvfs_root_t root = vvfs_view_root_open(&status);
    if (root == nullptr) return status;
    const uintptr_t path[6] = {0, 0, 0, 0, 0, 0};
    int error = 0;
    if (vvfs_cmd(root, &error, &status, VVFS_OP_CACHE_SIZES, 0, path, tunables, VVFS_TUNABLES_SIZE) < 0) {
        status = tbs_errno2status(error);
    }
    vvfs_view_root_close(root);
    return status;
}
