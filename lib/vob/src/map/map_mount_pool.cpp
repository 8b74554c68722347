// Pool maps of a mounted replica, from the file-system driver, else from the registry.
#include <algorithm>
#include <cstring>

#include "kssvclib/stg.h"
#include "map_internal.h"
#include "map_mount_internal.h"
#include "tbssvclib/tbs_vvfs.h"
#include "vobstorlib/map_mode.h"

namespace {

// Granule size handed to stg_create_area. One area holds every array and text buffer of a single
// map_fill_in_poolmaps call, so each failure path frees all of it with one stg_delete_area.
constexpr std::size_t kAreaGranule = 8192;
// Capacity of each pool and local pathname buffer given to the driver; it is also the strnlen
// bound when the lengths are measured afterwards.
constexpr uint32_t kPoolPnameSize = 1024;

}  // namespace

// Works in two modes. With both arrays null and *count 0, it asks the driver only how many maps
// there are. With both arrays given, the driver fills up to *count entries. On success *count
// always takes the driver's number.
extern "C" tbs_status_t mfs_replica_uuid_to_poolmaps(const tbs_uuid_t *replica_uuid, uint32_t *count,
                                                     vvfs_strbuf_t *pool_paths, vvfs_strbuf_t *local_paths) {
    if ((tbs_vvfs_ws_flags() & TBS_VVFS_WS_NO_DRIVER) != 0) return TBS_ST_NOT_FOUND;
    const bool with_arrays = pool_paths != nullptr && local_paths != nullptr;
    // A single array, or a non-zero count without arrays, is rejected before the driver is opened.
    if (!with_arrays && (pool_paths != nullptr || local_paths != nullptr || *count != 0)) return TBS_ST_INVALID_ARG;
    mfs_internal::Driver driver;
    if (const tbs_status_t status = driver.open(true); status != TBS_ST_OK) return status;
    vvfs_poolmaps_req_t request{};
    request.replica_uuid = *replica_uuid;
    request.count = *count;
    request.pool_paths = pool_paths;
    request.local_paths = local_paths;
    const uintptr_t none[6] = {};
    const tbs_status_t status =
        mfs_internal::run(driver.root(), VVFS_OP_POOLMAPS, VVFS_SUBOP_PLAIN, none, &request, sizeof request);
    if (status != TBS_ST_OK) return status;
    if (with_arrays) {
        for (uint32_t i = 0; i < *count; ++i) {
            // The driver fills only the text, so each len is measured here; a buffer with no
            // terminator gets len equal to its size.
            pool_paths[i].len = static_cast<uint32_t>(strnlen(pool_paths[i].buf, pool_paths[i].size));
            local_paths[i].len = static_cast<uint32_t>(strnlen(local_paths[i].buf, local_paths[i].size));
        }
    }
    *count = request.count;
    return TBS_ST_OK;
}

// On a server the maps always come from the registry. A client clears the handle's maps, asks the
// driver for a count, then asks again with buffers. A missing driver (NOT_FOUND) or NOT_APPLICABLE
// falls back to the registry, and a count of 0 leaves the maps empty.
extern "C" tbs_status_t map_fill_in_poolmaps(vob_vob_h_t vobh, int rgy_class, const char *region) {
    MAP_CHECK_VOBH(vobh);
    if (map_is_server()) return map_load_poolmaps(vobh, rgy_class, region);
    // Clearing first means every early return leaves no stale maps on the handle.
    map_clear_poolmaps(vobh);
    uint32_t count = 0;
    tbs_status_t status = mfs_replica_uuid_to_poolmaps(&vobh->replica_oid, &count, nullptr, nullptr);
    if (status == TBS_ST_NOT_FOUND || status == TBS_ST_NOT_APPLICABLE) return map_load_poolmaps(vobh, rgy_class, region);
    if (status != TBS_ST_OK || count == 0) return status;

    stg_area_t area = stg_create_area(kAreaGranule);
    if (area == STG_AREA_NULL) return TBS_ST_NO_MEMORY;
    auto *pools = static_cast<vvfs_strbuf_t *>(stg_alloc(area, count * sizeof(vvfs_strbuf_t)));
    auto *locals = static_cast<vvfs_strbuf_t *>(stg_alloc(area, count * sizeof(vvfs_strbuf_t)));
    auto *pool_texts = static_cast<char **>(stg_alloc(area, count * sizeof(char *)));
    auto *local_texts = static_cast<char **>(stg_alloc(area, count * sizeof(char *)));
    bool allocated = pools != nullptr && locals != nullptr && pool_texts != nullptr && local_texts != nullptr;
    // The loop stops at the first failed allocation, and the shared cleanup below frees whatever
    // was already taken.
    for (uint32_t i = 0; allocated && i < count; ++i) {
        pools[i] = vvfs_strbuf_t{static_cast<char *>(stg_alloc(area, kPoolPnameSize)), 0, kPoolPnameSize};
        locals[i] = vvfs_strbuf_t{static_cast<char *>(stg_alloc(area, kPoolPnameSize)), 0, kPoolPnameSize};
        allocated = pools[i].buf != nullptr && locals[i].buf != nullptr;
        if (allocated) {
            // Every entry starts as an empty string, so an entry the driver leaves unfilled reads
            // as empty.
            pools[i].buf[0] = locals[i].buf[0] = '\0';
            pool_texts[i] = pools[i].buf;
            local_texts[i] = locals[i].buf;
        }
    }
    if (!allocated) {
        stg_delete_area(area);
        return TBS_ST_NO_MEMORY;
    }
    uint32_t answered = count;
    if ((status = mfs_replica_uuid_to_poolmaps(&vobh->replica_oid, &answered, pools, locals)) != TBS_ST_OK) {
        stg_delete_area(area);
        return status;
    }
    // No maps answered: the area is freed and the handle keeps the cleared maps.
    if (answered == 0) {
        stg_delete_area(area);
        return TBS_ST_OK;
    }
    map_internal::Inhibit inhibited;
    // From here the handle owns the area; it is not freed in this function.
    vobh->poolmap_area = area;
    // Maps added since the count was asked have no buffers here.
    vobh->poolmaps = map_poolmaps_t{std::min(answered, count), pool_texts, local_texts};
    return TBS_ST_OK;
}
