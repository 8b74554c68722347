// Writes about a VOB as a whole: its well-known objects. The VOB-wide flags are in
// ob_w_flags.cpp, the feature levels in ob_w_level.cpp and creation in ob_w_create.cpp.
#include "../replay_row.h"
#include "../write_frame.h"
#include "dbwirelib/db_transaction_procs.h"
#include "ob_w_internal.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/ob_w.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/oplog.h"

using ob_w::kModule;

extern "C" tbs_status_t ob_set_wk_obj(vob_vob_h_t vobh, int index, tbs_dbid_t dbid, int log,
                                      const vob_oplog_entry_t *entry) {
    constexpr const char *routine = "ob_set_wk_obj";
    vob_read::trace_called(kModule, routine);
    vob_write::LoggedWrite write(vobh, kModule, routine, entry);
    if (const tbs_status_t status = write.start(); status != TBS_ST_OK) return status;
    if (write.replaying()) {
        tbs_status_t status = write.admit();
        if (status == TBS_ST_OK) status = ob_w::require_code(write, VOB_OPLOG_OP_SET_WK_OBJ, __LINE__);
        if (status == TBS_ST_OK) status = write.dbid_of(write.body().body.set_wk_obj.obj_oid, &dbid);
        if (status != TBS_ST_OK) return write.fail(status, __LINE__);
        index = static_cast<int>(write.body().body.set_wk_obj.wkobj);
    }
    if (index < 0 || index > MAP_WKOBJ_MAX) return write.fail(vob_read::internal_error(kModule, __LINE__), __LINE__);
    tbs_dbid_t previous = 0;
    tbs_status_t status = map_get_wk_obj(vobh, index, &previous);
    if (status == TBS_ST_OK && previous != 0) status = obj_set_flag(vobh, previous, OBJ_FLAG_PREDEFINED, 0);
    if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    // A slot that changes holder is emptied first; one that is emptied is written once.
    if (previous != 0 && dbid != 0) {
        if (const db_status_t db_status = db_set_wk_obj(write.dbh(), static_cast<ks_uint32_t>(index), 0);
            db_status != DB_OK) {
            return write.fail_db(db_status, __LINE__);
        }
    }
    if (const db_status_t db_status = db_set_wk_obj(write.dbh(), static_cast<ks_uint32_t>(index), dbid);
        db_status != DB_OK) {
        return write.fail_db(db_status, __LINE__);
    }
    if (dbid != 0) {
        if (status = obj_set_flag(vobh, dbid, OBJ_FLAG_PREDEFINED, 1); status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
    }
    // Flushed also for a slot that was empty: the cache may hold its emptiness.
    map_wkobj_cache_action(vobh, MAP_CACHE_FLUSH);
    vob_oplog_data_t body{};
    if (!write.replaying()) {
        body.op = VOB_OPLOG_OP_SET_WK_OBJ;
        body.body.set_wk_obj.wkobj = static_cast<uint32_t>(index);
        if (dbid != 0) status = map_obj_get_oid(vobh, dbid, &body.body.set_wk_obj.obj_oid);
        if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    }
    if (status = write.append(write.replaying() ? write.body() : body, 0, log != 0 || write.replaying());
        status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    return write.end();
}

// Replay of received entries by the writes above.
VOB_REPLAY_ROW({133},
               {.write = [](const vob_replay::Call &call) { return ob_set_wk_obj(call.vobh, 0, 0, 0, call.entry); }});
