// Object writes of the named kinds: creation under a fresh oid, renaming, locking and
// unlocking; the checkout state a branch's mastership change leaves behind.
#include "../read_frame.h"
#include "dbwirelib/db_checkout_procs.h"
#include "dbwirelib/db_object_procs.h"
#include "dbwirelib/db_trigger_procs.h"
#include "vobstorlib/acc_vtree.h"
#include "vobstorlib/branch.h"
#include "vobstorlib/event.h"
#include "vobstorlib/map.h"
#include "vobstorlib/ob.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/ver.h"

namespace {

// Trace and error-log identity, shared with the other object-write file.
constexpr vob_read::Module kModule{"vob/obj", "lib/vob/obj_w"};
// Operation codes passed to the access check and to obj_add_event for locks, unlocks and renames.
constexpr vob_op_t kOpLock = 8;
constexpr vob_op_t kOpUnlock = 9;
constexpr vob_op_t kOpRename = 66;
// Action code passed to map_name_cache_action after a rename.
constexpr int kNameCacheFlush = 3;

}  // namespace

// Generates a fresh oid and creates the object under it through obj_create_with_oid_rolemap, all
// within one write level. oid is optional.
extern "C" tbs_status_t obj_create(vob_vob_h_t vobh, const char *name, vob_mtype_t mtype, tbs_dbid_t type,
                                   tbs_dbid_t master, const vob_event_info_t *event, tbs_dbid_t *dbid,
                                   tbs_oid_t *oid) {
    constexpr const char *routine = "obj_create";
    vob_read::trace_called(kModule, routine);
    if (dbid == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    *dbid = 0;
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start_write(); status != TBS_ST_OK) return status;
    // Kinds that are never created on their own.
    if (mtype == 4 || mtype == 19 || (mtype >= 21 && mtype <= 23) || mtype == 26 || mtype < 1 || mtype > 44) {
        tbs_log_int_error(kModule.tag, _vob_vob_msg_table_adr(), VOB_MSG_OP_NOT_SUPPORTED, kModule.source, __LINE__,
                          0, routine, utl_mtype_to_str(mtype));
        return level.fail(TBS_ST_FAILED, __LINE__);
    }
    tbs_oid_t fresh{};
    if (const tbs_status_t status = ob_gen_oid(vobh, &fresh); status != TBS_ST_OK) return level.fail(status, __LINE__);
    tbs_dbid_t made = 0;
    if (const tbs_status_t status =
            obj_create_with_oid_rolemap(vobh, &fresh, name, mtype, type, master, 0, event, nullptr, &made, nullptr);
        status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    // The outputs are set only after level.end succeeds. A failed end therefore leaves *dbid at 0
    // and oid untouched.
    if (const tbs_status_t status = level.end(); status != TBS_ST_OK) return status;
    *dbid = made;
    if (oid != nullptr) *oid = fresh;
    return TBS_ST_OK;
}

// Renames the object, then records a modify event with the rename operation. An empty name is
// refused as an invalid argument.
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
    // The result of the cache action is not checked, and the rename stands either way.
    map_name_cache_action(vobh, kNameCacheFlush);
    if (const tbs_status_t status =
            obj_add_event(vobh, dbid, VOB_EVKIND_MODIFY, kOpRename, 0, event, nullptr);
        status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    return level.end();
}

// Locks the object, optionally listing nusers_count user names and optionally marking it obsolete.
// Access is checked before the database write, and a lock event is recorded after it. nusers may
// be null only when nusers_count is 0.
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
    // The lock record holds the caller's user-list pointer as given. obsolete is normalised to 0
    // or 1.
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

// Follows the same steps as obj_lock: an access check, deletion of the lock record, then an unlock
// event.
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

namespace {

// Feature level from which pending-reserved checkout flags exist. Below it no pending flag is
// cleared.
constexpr int kFeatureLevelPending = 6;
// Size of the path-name buffer used to name a branch in an error message.
constexpr size_t kPnameSize = 1024;

// Clears the pending-reserved-checkout flag of a branch or checked-out version; a failure is
// reported naming the branch by its path name (nothing when that cannot be built), or in
// general words for another object.
tbs_status_t clear_pending(vob_vob_h_t vobh, tbs_dbid_t object, bool only_pending) {
    tbs_status_t status = TBS_ST_OK;
    vob_mtype_t mtype = 0;
    status = map_obj_get_mtype(vobh, object, &mtype);
    // A checkout keeps its local-srfm flag: only the pending bit goes.
    if (status == TBS_ST_OK) {
        // only_pending clears the single BRANCH_FLAG_PENDING_RESERVED bit through obj_set_flag.
        // Otherwise branch_clear_pending_co_flag handles the object.
        status = only_pending ? obj_set_flag(vobh, object, BRANCH_FLAG_PENDING_RESERVED, 0)
                              : branch_clear_pending_co_flag(vobh, object);
    }
    if (status == TBS_ST_OK) return status;
    // When the meta-type lookup itself failed, mtype is still 0 at this point.
    if (mtype != VOB_MTYPE_BRANCH) {
        imsg_print(IMSG_ERROR, _branch_vob_msg_table_adr(), BRANCH_MSG_PENDING_CLEAR);
    } else if (char pname[kPnameSize]; branch_get_pname(vobh, object, sizeof pname, pname) == TBS_ST_OK) {
        imsg_print(IMSG_ERROR, _branch_vob_msg_table_adr(), BRANCH_MSG_PENDING_CLEAR_BRANCH, pname);
    }
    return status;
}

}  // namespace

// Runs after a branch's mastership change. At feature level 6 or above it first clears the
// branch's pending flag. Then, if a checkout locks the branch, it clears the pending bit of the
// checked-out version when both checkout flags are set, writes 0 as that version's master, and
// flushes the master cache. A branch with no locking checkout ends after the first step.
extern "C" tbs_status_t obj_find_ckout_clear_flags(vob_vob_h_t vobh, tbs_dbid_t branch) {
    constexpr const char *routine = "obj_find_ckout_clear_flags";
    vob_read::trace_called(kModule, routine);
    if (branch == 0) return vob_read::invalid_arg(kModule, routine, __LINE__);
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start_write(); status != TBS_ST_OK) return status;
    int feature_level = 0;
    if (const tbs_status_t status = map_get_feature_level(vobh, &feature_level); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    const bool pending = feature_level >= kFeatureLevelPending;
    if (pending) {
        if (const tbs_status_t status = clear_pending(vobh, branch, false); status != TBS_ST_OK) {
            return level.fail(status, __LINE__);
        }
    }
    db_dbid_t checkout = 0;
    // DB_NOT_FOUND means no checkout locks the branch, which is success with nothing more to do.
    if (const db_status_t db_status = db_branch_get_locking_ckout(level.dbh(), branch, &checkout);
        db_status == DB_NOT_FOUND) {
        return level.end();
    } else if (db_status != DB_OK) {
        return level.fail_db(db_status, __LINE__);
    }
    // The checkout's flags and master are those of its checked-out version.
    ver_ckout_info_t info{};
    if (const tbs_status_t status = ver_ckout_get_info(vobh, checkout, &info); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    vob_object_flags_t flags = 0;
    if (const tbs_status_t status = map_obj_get_flags(vobh, info.version, &flags); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    // The pending bit is cleared only when the version carries both the pending-reserved and the
    // local-srfm checkout flags. With only one of them set, the flags are left as they are.
    constexpr vob_object_flags_t kBoth = OBJ_FLAG_PENDING_RESERVED_CKOUT | OBJ_FLAG_LOCAL_SRFM_CKOUT;
    if (pending && (flags & kBoth) == kBoth) {
        if (const tbs_status_t status = clear_pending(vobh, info.version, true); status != TBS_ST_OK) {
            return level.fail(status, __LINE__);
        }
    }
    // Master 0 is written whatever the version's flags. The master cache is flushed afterwards so
    // that no cached master survives the change.
    if (const db_status_t db_status = db_obj_set_master(level.dbh(), info.version, 0); db_status != DB_OK) {
        return level.fail_db(db_status, __LINE__);
    }
    map_master_cache_action(vobh, MAP_CACHE_FLUSH);
    return level.end();
}
