// Writes about a VOB as a whole: its well-known objects.
#include "../write_frame.h"
#include "dbwirelib/db_transaction_procs.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/ob_w.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/oplog.h"
#include "../replay_row.h"

namespace {

constexpr vob_read::Module kModule{"vob/ob", "lib/vob/ob_w"};

}  // namespace

extern "C" tbs_status_t ob_set_wk_obj(vob_vob_h_t vobh, int index, tbs_dbid_t dbid, int log,
                                      const vob_oplog_entry_t *entry) {
    constexpr const char *routine = "ob_set_wk_obj";
    vob_read::trace_called(kModule, routine);
    vob_write::LoggedWrite write(vobh, kModule, routine, entry);
    if (const tbs_status_t status = write.start(); status != TBS_ST_OK) return status;
    if (write.replaying()) {
        tbs_status_t status = write.admit();
        if (status == TBS_ST_OK && write.body().op != VOB_OPLOG_OP_SET_WK_OBJ) {
            status = vob_read::internal_error(kModule, __LINE__);
        }
        if (status == TBS_ST_OK) status = write.dbid_of(write.body().body.set_wk_obj.obj_oid, &dbid);
        if (status != TBS_ST_OK) return write.fail(status, __LINE__);
        index = static_cast<int>(write.body().body.set_wk_obj.wkobj);
    }
    if (index < 0 || index > MAP_WKOBJ_MAX) return write.fail(vob_read::internal_error(kModule, __LINE__), __LINE__);
    if (dbid == 0) return write.fail(vob_read::invalid_arg(kModule, routine, __LINE__), __LINE__);
    tbs_dbid_t previous = 0;
    tbs_status_t status = map_get_wk_obj(vobh, index, &previous);
    if (status == TBS_ST_OK && previous != 0 && previous != dbid) {
        status = obj_set_flag(vobh, previous, OBJ_FLAG_PREDEFINED, 0);
    }
    if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    if (const db_status_t db_status = db_set_wk_obj(write.dbh(), static_cast<ks_uint32_t>(index), dbid);
        db_status != DB_OK) {
        return write.fail_db(db_status, __LINE__);
    }
    if (status = obj_set_flag(vobh, dbid, OBJ_FLAG_PREDEFINED, 1); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    map_wkobj_cache_action(vobh, MAP_CACHE_FLUSH);
    vob_oplog_data_t body{};
    if (!write.replaying()) {
        body.op = VOB_OPLOG_OP_SET_WK_OBJ;
        body.body.set_wk_obj.wkobj = static_cast<uint32_t>(index);
        if (status = map_obj_get_oid(vobh, dbid, &body.body.set_wk_obj.obj_oid); status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
    }
    if (status = write.append(write.replaying() ? write.body() : body, 0, log != 0 || write.replaying());
        status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    return write.end();
}

extern "C" tbs_status_t ob_set_replication(vob_vob_h_t vobh, int flag) {
    constexpr const char *routine = "ob_set_replication";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start_write(); status != TBS_ST_OK) return status;
    tbs_dbid_t vob_object = 0;
    tbs_status_t status = map_get_wk_obj(vobh, MAP_WKOBJ_VOB, &vob_object);
    if (status == TBS_ST_OK) status = obj_set_flag(vobh, vob_object, OBJ_FLAG_REPLICATED, flag != 0);
    if (status != TBS_ST_OK) return level.fail(status, __LINE__);
    // The handle keeps the flag from its transaction information: have it read again.
    vobh->trans_info_stale = 1;
    return level.end();
}

// Replay of received entries by the writes above.
VOB_REPLAY_ROW({133},
               {.write = [](const vob_replay::Call &call) { return ob_set_wk_obj(call.vobh, 0, 0, 0, call.entry); }});
