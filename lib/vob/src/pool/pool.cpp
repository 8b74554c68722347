// Pool reads: a pool's kind and the pathname of its directory.
#include "vobstorlib/pool.h"

#include "../read_frame.h"
#include "kssvclib/strutl.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/map_pool.h"
#include "vobstorlib/obj.h"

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

extern "C" tbs_status_t pool_lookup(vob_vob_h_t vobh, const char *name, int refuse_obsolete, tbs_dbid_t *pool) {
    constexpr const char *routine = "pool_lookup";
    if (const tbs_status_t status = vob_read::enter(kPool, routine, __LINE__, pool); status != TBS_ST_OK) {
        return status;
    }
    vob_read::Level level(vobh, kPool, routine);
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    tbs_dbid_t found = 0;
    if (const tbs_status_t status = map_obj_resolve_name(vobh, VOB_MTYPE_POOL, name, &found); status != TBS_ST_OK) {
        return status == TBS_ST_NOT_FOUND ? level.not_found() : level.fail(status, __LINE__);
    }
    if (refuse_obsolete) {
        int obsolete = 0;
        if (const tbs_status_t status = obj_get_obsolete(vobh, found, &obsolete); status != TBS_ST_OK) {
            return level.fail(status, __LINE__);
        }
        if (obsolete) {
            if (const tbs_status_t status = level.end(); status != TBS_ST_OK) return status;
            imsg_print(IMSG_ERROR, _pool_vob_msg_table_adr(), POOL_MSG_OBSOLETE, name);
            return TBS_ST_FAILED;
        }
    }
    return level.end_with(pool, found);
}
