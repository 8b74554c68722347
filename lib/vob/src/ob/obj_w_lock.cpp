// Object writes of the named kinds: creation under a fresh oid, renaming, locking and
// unlocking.
#include "../read_frame.h"
#include "dbwirelib/db_object_procs.h"
#include "dbwirelib/db_trigger_procs.h"
#include "vobstorlib/acc_vtree.h"
#include "vobstorlib/event.h"
#include "vobstorlib/map.h"
#include "vobstorlib/ob.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_w.h"

namespace {

constexpr vob_read::Module kModule{"vob/obj", "lib/vob/obj_w"};
constexpr vob_op_t kOpLock = 8;
constexpr vob_op_t kOpUnlock = 9;
constexpr vob_op_t kOpRename = 66;
constexpr int kNameCacheFlush = 3;

}  // namespace

extern "C" tbs_status_t obj_create(vob_vob_h_t vobh, const char *name, vob_mtype_t mtype, tbs_dbid_t type,
                                   tbs_dbid_t master, const vob_event_info_t *event, tbs_dbid_t *dbid,
                                   tbs_oid_t *oid) {
    constexpr const char *routine = "obj_create";
    vob_read::trace_called(kModule, routine);
    if (dbid == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    *dbid = 0;
    tbs_oid_t fresh{};
    if (const tbs_status_t status = ob_gen_oid(vobh, &fresh); status != TBS_ST_OK) return status;
    const tbs_status_t status =
        obj_create_with_oid(vobh, &fresh, name, mtype, type, master, event, nullptr, dbid, nullptr);
    if (status == TBS_ST_OK && oid != nullptr) *oid = fresh;
    return status;
}

extern "C" tbs_status_t obj_set_name(vob_vob_h_t vobh, tbs_dbid_t dbid, const char *name,
                                     const vob_event_info_t *event) {
    constexpr const char *routine = "obj_set_name";
    vob_read::trace_called(kModule, routine);
    if (dbid == 0 || name == nullptr || *name == '\0' || event == nullptr) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start_write(); status != TBS_ST_OK) return status;
    if (const db_status_t db_status = db_obj_set_name(level.dbh(), dbid, name); db_status != DB_OK) {
        return level.fail_db(db_status, __LINE__);
    }
    map_name_cache_action(vobh, kNameCacheFlush);
    if (const tbs_status_t status =
            obj_add_event(vobh, dbid, VOB_EVKIND_MODIFY, kOpRename, 0, event, nullptr);
        status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    return level.end();
}

extern "C" tbs_status_t obj_lock(vob_vob_h_t vobh, tbs_dbid_t dbid, u_int nusers_count, char **nusers, int obsolete,
                                 const vob_event_info_t *event) {
    constexpr const char *routine = "obj_lock";
    vob_read::trace_called(kModule, routine);
    if (dbid == 0 || event == nullptr || (nusers_count > 0 && nusers == nullptr)) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start_write(); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = acc_check_lock_unlock(kOpLock, vobh, dbid, 1); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    const vob_lock_info_t lock{nusers_count, nusers, obsolete ? 1 : 0};
    if (const db_status_t db_status =
            db_obj_set_lock(level.dbh(), dbid, &lock, obsolete ? static_cast<vob_object_flags_t>(OBJ_FLAG_OBSOLETE) : 0);
        db_status != DB_OK) {
        return level.fail_db(db_status, __LINE__);
    }
    if (const tbs_status_t status =
            obj_add_event(vobh, dbid, VOB_EVKIND_LOCK, kOpLock, 0, event, nullptr);
        status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    return level.end();
}

extern "C" tbs_status_t obj_unlock(vob_vob_h_t vobh, tbs_dbid_t dbid, const vob_event_info_t *event) {
    constexpr const char *routine = "obj_unlock";
    vob_read::trace_called(kModule, routine);
    if (dbid == 0 || event == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start_write(); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = acc_check_lock_unlock(kOpUnlock, vobh, dbid, 1); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    if (const db_status_t db_status = db_obj_delete_lock(level.dbh(), dbid); db_status != DB_OK) {
        return level.fail_db(db_status, __LINE__);
    }
    if (const tbs_status_t status =
            obj_add_event(vobh, dbid, VOB_EVKIND_UNLOCK, kOpUnlock, 0, event, nullptr);
        status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    return level.end();
}
