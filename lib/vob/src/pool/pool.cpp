// Pool reads: a pool's kind and the pathname of its directory.
#include "vobstorlib/pool.h"

#include "../read_frame.h"
#include "kssvclib/strutl.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/map_pool.h"

namespace {

constexpr vob_read::Module kPool{"vob/pool", "lib/vob/pool"};
constexpr size_t kNameSize = 256;
constexpr size_t kPathSize = 1024;

}  // namespace

extern "C" tbs_status_t pool_get_poolkind(vob_vob_h_t vobh, tbs_dbid_t pool, vob_poolkind_t *kind) {
    vob_read::trace_called(kPool, "pool_get_poolkind");
    *kind = POOL_KIND_NONE;
    if (const tbs_status_t status =
            vob_read::check_object(vobh, kPool, "pool_get_poolkind", __LINE__, pool, {VOB_MTYPE_POOL});
        status != TBS_ST_OK) {
        return status;
    }
    int value = 0;
    if (const tbs_status_t status = map_pool_get_poolkind(vobh, pool, &value); status != TBS_ST_OK) {
        vob_read::trace_failure(kPool, "pool_get_poolkind", __LINE__, status == TBS_ST_NOT_FOUND);
        return status;
    }
    *kind = static_cast<vob_poolkind_t>(value);
    return TBS_ST_OK;
}

extern "C" tbs_status_t pool_get_pname(vob_vob_h_t vobh, tbs_dbid_t pool, int form, size_t size, char *buffer) {
    vob_read::trace_called(kPool, "pool_get_pname");
    if (const tbs_status_t status =
            vob_read::check_object(vobh, kPool, "pool_get_pname", __LINE__, pool, {VOB_MTYPE_POOL});
        status != TBS_ST_OK) {
        return status;
    }
    vob_read::Level level(vobh, kPool, "pool_get_pname");
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) {
        return status;
    }
    char name[kNameSize];
    if (const tbs_status_t status = map_obj_get_name(vobh, pool, sizeof name, name); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    int kind = 0;
    if (const tbs_status_t status = map_pool_get_poolkind(vobh, pool, &kind); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    char pathname[kPathSize];
    if (const tbs_status_t status = map_get_pool_pname(vobh, kind, name, form == POOL_PNAME_RELATIVE ? 1 : 0,
                                                       sizeof pathname, pathname);
        status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    if (buffer == nullptr || strutl_cpy_buf(size, buffer, pathname) != 0) {
        return level.fail(vob_read::too_long(kPool, __LINE__), __LINE__);
    }
    return level.end();
}
