// VOB-wide settings: the flag bits of the VOB object, the evil-twin settings and the VOB
// owner the database keeps, and the replay and repair modes of a handle.
#include "../replay_row.h"
#include "../write_frame.h"
#include "dbwirelib/db_acl_procs.h"
#include "dbwirelib/db_task_procs.h"
#include "ob_w_internal.h"
#include "tbssvclib/tbs_ids.h"
#include "vobstorlib/acc_ops.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/ob.h"
#include "vobstorlib/ob_w.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_perm.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/replica.h"

using ob_w::kModule;

namespace {

// The shape every flag writer shares: a write level, the caller's check, the bit of the VOB
// object written when it differs (or always), the level ended.
template <class Check>
tbs_status_t write_vob_flag(vob_vob_h_t vobh, const char *routine, vob_object_flags_t mask, bool on, Check &&check) {
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    vob_read::Level level(vobh, kModule, routine);
    // A failed start_write is returned as it is, not through level.fail; every later failure in
    // this routine goes through level.fail, so the level is ended.
    if (const tbs_status_t status = level.start_write(); status != TBS_ST_OK) return status;
    // The caller's check runs only after the write level has started, so a refused check still
    // ends the level through fail with this line recorded.
    if (const tbs_status_t status = check(); status != TBS_ST_OK) return level.fail(status, __LINE__);
    tbs_dbid_t vob_object = 0;
    tbs_status_t status = ob_w::vob_object(vobh, &vob_object);
    int current = 0;
    // Each step runs only when the one before returned TBS_ST_OK, so the first failure among the
    // object lookup, read and write is the status reported at the next check.
    if (status == TBS_ST_OK) status = obj_get_flag(vobh, vob_object, mask, &current);
    // obj_get_flag may report any nonzero value, so it is compared as a boolean. For example,
    // current 8 with on true gives (true) != true, which is false, so nothing is written.
    if (status == TBS_ST_OK && (current != 0) != on) status = obj_set_flag(vobh, vob_object, mask, on ? 1 : 0);
    if (status != TBS_ST_OK) return level.fail(status, __LINE__);
    return level.end();
}

}  // namespace

// Unlike write_vob_flag, this routine also tells the map of the change and marks the handle's
// transaction information stale. Turning replication off is refused unless
// replica_disable_is_allowed reports a nonzero allowed.
extern "C" tbs_status_t ob_set_replication(vob_vob_h_t vobh, int flag) {
    constexpr const char *routine = "ob_set_replication";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start_write(); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = map_is_privileged(vobh, 0); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    tbs_dbid_t vob_object = 0;
    int current = 0;
    tbs_status_t status = ob_w::vob_object(vobh, &vob_object);
    if (status == TBS_ST_OK) status = obj_get_flag(vobh, vob_object, OBJ_FLAG_REPLICATED, &current);
    if (status != TBS_ST_OK) return level.fail(status, __LINE__);
    // If the bit is already in the requested state, the level ends here without the replica check
    // or the map update. For example, flag 5 with current 1 counts as on in both.
    if ((current != 0) == (flag != 0)) return level.end();
    // Only disabling is checked. Enabling goes straight to the write.
    if (flag == 0) {
        int allowed = 0;
        if (status = replica_disable_is_allowed(vobh, 0, &allowed); status != TBS_ST_OK) {
            return level.fail(status, __LINE__);
        }
        // Disabling is refused with TBS_ST_FAILED after the message is printed, and the bit stays
        // set.
        if (allowed == 0) {
            imsg_print_shared(IMSG_ERROR, kModule.tag, _ob_vob_msg_table_adr(), ob_w::kMsgReplicasRemain);
            return level.fail(TBS_ST_FAILED, __LINE__);
        }
    }
    if (status = obj_set_flag(vobh, vob_object, OBJ_FLAG_REPLICATED, flag != 0); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    // The map is told only after the bit was written successfully, and it gets 0 or 1 whatever
    // nonzero flag was passed.
    map_set_replication(vobh, flag != 0 ? 1 : 0);
    // The handle also keeps the flag from its transaction information: have it read again.
    vobh->trans_info_stale = 1;
    return level.end();
}

// Needs a privileged caller. Any nonzero flag sets the bit and zero clears it.
extern "C" tbs_status_t ob_set_pc_line_count(vob_vob_h_t vobh, int flag) {
    return write_vob_flag(vobh, "ob_set_pc_line_count", OBJ_FLAG_PC_LINE_COUNT, flag != 0,
                          [&] { return map_is_privileged(vobh, 0); });
}

// Needs a caller that is both privileged and local. For example, allowed 0 sets the blocking bit,
// and allowed 3 clears it.
extern "C" tbs_status_t ob_set_remote_privileged(vob_vob_h_t vobh, int allowed) {
    // The bit blocks remote privileged users: the inverse of allowed.
    return write_vob_flag(vobh, "ob_set_remote_privileged", OBJ_FLAG_BLOCK_REMOTE_PRIVILEGED, allowed == 0,
                          [&] { return map_is_privileged_and_local(vobh, 0); });
}

// Always passes true, so this routine can set the bit but never clear it.
extern "C" tbs_status_t ob_set_mod_master(vob_vob_h_t vobh) {
    return write_vob_flag(vobh, "ob_set_mod_master", OBJ_FLAG_MOD_MASTER, true, [&]() -> tbs_status_t {
        if (const tbs_status_t status = map_is_privileged_and_local(vobh, 0); status != TBS_ST_OK) return status;
        // During replay the mastership test is skipped, so the bit is written whichever replica
        // masters the VOB object.
        if (map_is_replaying(vobh)) return TBS_ST_OK;
        // Only the replica that masters the VOB object may turn it on.
        tbs_dbid_t vob_object = 0;
        tbs_dbid_t master = 0;
        tbs_dbid_t local = 0;
        tbs_status_t status = ob_w::vob_object(vobh, &vob_object);
        if (status == TBS_ST_OK) status = obj_get_master(vobh, vob_object, 0, &master);
        if (status == TBS_ST_OK) status = map_get_wk_obj(vobh, MAP_WKOBJ_LOCAL_REPLICA, &local);
        if (status != TBS_ST_OK) return status;
        // The VOB object's master and the well-known local replica object are compared by dbid.
        if (master != local) {
            imsg_print_shared(IMSG_ERROR, kModule.tag, _ob_vob_msg_table_adr(), ob_w::kMsgModMasterNotMaster);
            return TBS_ST_FAILED;
        }
        return TBS_ST_OK;
    });
}

// The permission test comes from acc_check_protectvob_atomic_checkin, not from a privilege check
// on the map.
extern "C" tbs_status_t ob_set_atomic_checkin(vob_vob_h_t vobh, int flag) {
    return write_vob_flag(vobh, "ob_set_atomic_checkin", OBJ_FLAG_ENABLE_ATOMIC_CI, flag != 0,
                          [&] { return acc_check_protectvob_atomic_checkin(vobh); });
}

extern "C" tbs_status_t ob_set_srfm(vob_vob_h_t vobh, int flag) {
    return write_vob_flag(vobh, "ob_set_srfm", OBJ_FLAG_SRFM, flag != 0,
                          [&] { return acc_check_protectvob_srfm(vobh); });
}

// This routine is reached both by direct calls, where mode and second give the settings, and by
// replay with an entry. In both cases it writes the settings to the database and then appends a
// PROTECTVOB oplog entry.
extern "C" tbs_status_t ob_evil_twin_set_info(vob_vob_h_t vobh, vob_evil_twin_enforcement_t mode, int second,
                                              const vob_oplog_entry_t *entry) {
    constexpr const char *routine = "ob_evil_twin_set_info";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    vob_write::LoggedWrite write(vobh, kModule, routine, entry);
    if (const tbs_status_t status = write.start(); status != TBS_ST_OK) return status;
    // The VOB must be at feature level 7 or above, and the access check follows it.
    tbs_status_t status = vob_write::require_feature_level(vobh, 7, ob_w::kWordEvilTwin);
    if (status == TBS_ST_OK) status = acc_check_protectvob_evil_twin(vobh);
    // When replaying, the entry must be admitted and must carry the PROTECTVOB operation code, or
    // the write fails.
    if (status == TBS_ST_OK && write.replaying()) status = write.admit();
    if (status == TBS_ST_OK && write.replaying()) status = ob_w::require_code(write, VOB_OPLOG_OP_PROTECTVOB, __LINE__);
    tbs_dbid_t vob_object = 0;
    if (status == TBS_ST_OK) status = ob_w::vob_object(vobh, &vob_object);
    vob_oplog_data_t body{};
    body.op = VOB_OPLOG_OP_PROTECTVOB;
    // The local VOB's oid is used twice: it is compared against a replayed entry and it is stored
    // in the body appended for a direct call.
    if (status == TBS_ST_OK) status = map_obj_get_oid(vobh, vob_object, &body.body.protectvob.vob_oid);
    if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    if (write.replaying()) {
        const vob_oplog_protectvob_t &received = write.body().body.protectvob;
        // An entry of another VOB family is not for this VOB: skipped, not appended.
        if (!tbs_oid_eq(&received.vob_oid, &body.body.protectvob.vob_oid)) return TBS_ST_OK;
        // Replayed values replace the arguments, which is why the replay row can pass 0 for both.
        mode = received.evil_twin_enforcement_level;
        second = static_cast<int>(received.evil_twin_case_sensitive);
    }
    body.body.protectvob.evil_twin_enforcement_level = mode;
    body.body.protectvob.evil_twin_case_sensitive = static_cast<tbs_boolean_t>(second);
    vob_evil_twin_info_t settings{};
    settings.enforcement = mode;
    settings.case_sensitive = static_cast<tbs_boolean_t>(second);
    // The database is written before the oplog append. If the append then fails, write.fail is
    // returned.
    if (const db_status_t db_status = db_vob_evil_twin_set_info(write.dbh(), &settings); db_status != DB_OK) {
        return write.fail_db(db_status, __LINE__);
    }
    // A replay appends the received body unchanged, while a direct call appends the body built
    // above.
    if (status = write.append(write.replaying() ? write.body() : body, 0); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    return write.end();
}

// Both arguments must be non-null. Unlike the evil-twin settings, this write needs feature level 7
// and a privileged local caller, and it appends no oplog entry.
extern "C" tbs_status_t ob_set_vob_owner_db(vob_vob_h_t vobh, const credutl_sid_credentials_t *owner) {
    constexpr const char *routine = "ob_set_vob_owner_db";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr || owner == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start_write(); status != TBS_ST_OK) return status;
    tbs_status_t status = vob_write::require_feature_level(vobh, 7, ob_w::kWordProtectvob);
    if (status == TBS_ST_OK) status = map_is_privileged_and_local(vobh, 0);
    if (status != TBS_ST_OK) return level.fail(status, __LINE__);
    if (const db_status_t db_status = db_vob_set_vob_owner(level.dbh(), owner); db_status != DB_OK) {
        return level.fail_db(db_status, __LINE__);
    }
    return level.end();
}

extern "C" tbs_status_t ob_set_replay(vob_vob_h_t vobh, int flag, const tbs_oid_t *exporter) {
    constexpr const char *routine = "ob_set_replay";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    // No write level is started here. A failed privilege check is returned directly, and the mode
    // is changed on the handle through map_set_replay.
    if (const tbs_status_t status = map_is_privileged_anywhere(vobh, 0); status != TBS_ST_OK) return status;
    return map_set_replay(vobh, flag, exporter);
}

extern "C" tbs_status_t ob_set_repair(vob_vob_h_t vobh, int flag, const tbs_oid_t *oid) {
    constexpr const char *routine = "ob_set_repair";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    // Repair mode needs map_is_privileged, a different test from the one used for replay mode.
    if (const tbs_status_t status = map_is_privileged(vobh, 0); status != TBS_ST_OK) return status;
    return map_set_repair(vobh, flag, oid);
}

// Replay of received evil-twin settings.
VOB_REPLAY_ROW({203}, {.write = [](const vob_replay::Call &call) {
                   // The mode and case arguments are zero because ob_evil_twin_set_info takes both
                   // from call.entry when replaying.
                   return ob_evil_twin_set_info(call.vobh, 0, 0, call.entry);
               }});
