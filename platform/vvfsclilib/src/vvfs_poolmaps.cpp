// Operation 40: the pool maps of a mounted replica.
#include <cerrno>

#include "kssvclib/stg.h"
#include "vvfs_mount_table.h"
#include "vvfs_ops.h"
#include "xdrlib/poolmap.h"

namespace {

int poolmaps(int sub_operation, const uintptr_t *, void *record, size_t size, tbs_status_t *status) {
    // Works on a replica uuid, not a pathname, so only the plain sub-operation is accepted.
    if (record == nullptr || size != sizeof(vvfs_poolmaps_req_t) || sub_operation != VVFS_SUBOP_PLAIN) return EINVAL;
    auto &request = *static_cast<vvfs_poolmaps_req_t *>(record);
    // Both path arrays must be given, or neither; without them only the count is answered.
    if ((request.pool_paths == nullptr) != (request.local_paths == nullptr)) return EFAULT;
    std::vector<vvfsx::MountEntry> entries;
    if ((*status = vvfsx::load_mount_table(entries)) != TBS_ST_OK) return 0;
    const vvfsx::MountEntry *entry = vvfsx::find_replica(entries, request.replica_uuid);
    if (entry == nullptr) {
        *status = TBS_ST_NOT_FOUND;
        return 0;
    }
    const stg_area_t area = stg_create_area(1024);
    if (area == STG_AREA_NULL) return ENOMEM;
    u_int count = 0;
    char **pools = nullptr;
    char **locals = nullptr;
    *status = poolmap_crack_mntopts(entry->options.c_str(), area, &count, &pools, &locals);
    if (*status == TBS_ST_OK && request.pool_paths != nullptr) {
        // At most request.count pairs are copied. The first failing copy sets the status, but
        // later pairs are still copied.
        for (u_int i = 0; i < count && i < request.count; ++i) {
            const tbs_status_t pool = vvfsx::put_string(request.pool_paths[i], pools[i]);
            const tbs_status_t local = vvfsx::put_string(request.local_paths[i], locals[i]);
            if (*status == TBS_ST_OK) *status = pool != TBS_ST_OK ? pool : local;
        }
    }
    // On success count is the total number of maps, which may exceed the entries copied. On
    // failure it keeps the caller's value.
    if (*status == TBS_ST_OK) request.count = count;
    stg_delete_area(area);
    return 0;
}

const vvfsx::OpRegistrar registered(VVFS_OP_POOLMAPS, &poolmaps);

}  // namespace
