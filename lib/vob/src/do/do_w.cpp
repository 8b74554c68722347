// Derived-object writes of a checkin: deleting a derived object and its references.
#include "do_internal.h"
#include "dbwirelib/db_derived_procs.h"
#include "dbwirelib/db_directory_procs.h"
#include "vobstorlib/acc_ops.h"
#include "vobstorlib/do.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/pool.h"

namespace {

constexpr vob_read::Module kModule{"vob/do", "lib/vob/do_w"};
constexpr vob_read::Module kRefModule{"vob/do", "lib/vob/do_ref_w"};

}  // namespace

extern "C" tbs_status_t do_oid_delete_ref(vob_vob_h_t vobh, const tbs_oid_t *oid) {
    constexpr const char *routine = "do_oid_delete_ref";
    vob_read::trace_called(kRefModule, routine);
    if (oid == nullptr) return vob_read::invalid_arg(kRefModule, routine, __LINE__);
    db_db_h_t token = nullptr;
    if (const tbs_status_t status = map_db_start_trans(vobh, DB_AREA_DO_LINKS, DB_INTENT_WRITE, &token);
        status != TBS_ST_OK) {
        return status;
    }
    const db_status_t db_status = db_do_lc_delete(token, oid);
    if (db_status != DB_OK && db_status != DB_NOT_FOUND) {
        vob_read::trace_failure(kRefModule, routine, __LINE__, false);
        return vob_db_failure(vobh, &token, db_status, kRefModule.tag, kRefModule.source, __LINE__);
    }
    return map_db_end_trans(vobh, &token);
}

extern "C" tbs_status_t do_delete(vob_vob_h_t vobh, tbs_dbid_t object, int skip_check, int nested) {
    constexpr const char *routine = "do_delete_int";
    vob_read::trace_called(kModule, "do_delete");
    if (nested == 0) {
        if (const tbs_status_t status = vob_read::refuse_in_transaction(vobh, kModule, routine, __LINE__);
            status != TBS_ST_OK) {
            return status;
        }
    }
    vob_read::Level frame(vobh, kModule, routine);
    if (const tbs_status_t status = frame.start_write(); status != TBS_ST_OK) return status;
    if (object == 0) return frame.fail(vob_read::invalid_arg(kModule, routine, __LINE__), __LINE__);
    const vob_mtype_t allowed[] = {VOB_MTYPE_DERIVED_OBJECT};
    if (const tbs_status_t status = vob_read::check_mtype(vobh, kModule, routine, __LINE__, object, allowed);
        status != TBS_ST_OK) {
        return frame.fail(status, __LINE__);
    }
    tbs_oid_t oid{};
    if (const tbs_status_t status = map_obj_get_oid(vobh, object, &oid); status != TBS_ST_OK) {
        return frame.fail(status, __LINE__);
    }
    tbs_boolean_t shared = 0;
    tbs_dbid_t pool = 0;
    tbs_dbid_t container = 0;
    if (const tbs_status_t status = do_get_locn_info(vobh, object, &shared, &pool, &container); status != TBS_ST_OK) {
        return frame.fail(status, __LINE__);
    }
    if (skip_check == 0) {
        if (const tbs_status_t status = acc_check_rmdo(vobh, object, pool, shared); status != TBS_ST_OK) {
            return frame.fail(status, __LINE__);
        }
    }
    // The container's name is read while the database still knows it.
    char pname[POOL_PNAME_SIZE] = "";
    const bool remove_container = shared != 0 && container != 0;
    if (remove_container) {
        if (const db_status_t db_status = db_container_get_pname(frame.dbh(), container, sizeof pname, pname);
            db_status != DB_OK) {
            return frame.fail_db(db_status, __LINE__);
        }
    }
    if (const tbs_status_t status = obj_delete(vobh, object, nullptr); status != TBS_ST_OK) {
        return frame.fail(status, __LINE__);
    }
    if (const tbs_status_t status = frame.end(); status != TBS_ST_OK) return status;
    // The derived object is gone whatever happens to its file.
    if (remove_container) (void)pool_delete_container(vobh, pool, pname);
    if (nested == 0) return do_oid_delete_ref(vobh, &oid);
    return TBS_ST_OK;
}
