// Mastership: the change of an object's master replica (logged, replayed from received
// entries), requests for mastership enabled at a replica, and the modmaster flag.
#include <string>

#include "../write_frame.h"
#include "dbwirelib/db_object_procs.h"
#include "dbwirelib/db_trigger.h"
#include "tbssvclib/tbs_ids.h"
#include "vobstorlib/acc_ops.h"
#include "vobstorlib/branch.h"
#include "vobstorlib/brtype.h"
#include "vobstorlib/event.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/ob.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_perm.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/oplog.h"
#include "vobstorlib/replica.h"
#include "vobstorlib/type.h"
#include "vobstorlib/ver.h"
#include "../replay_row.h"

namespace {

// Tag and source for tracing, error reports and the write frames of every routine below;
// obj_brtype_report_set_master_blockers traces only when this tag is traced at level 1.
constexpr vob_read::Module kModule{"vob/obj", "lib/vob/obj_w_master"};
// Event operation recorded both by a direct change of master and by a granted request for
// mastership.
constexpr vob_op_t kOpChmaster = 49;
// Event operation for enabling requests at a replica and for denying requests on a branch or on a
// type alone.
constexpr vob_op_t kOpChreplica = 47;
constexpr vob_op_t kOpModtype = 35;
// chmaster_body picks the newest of these entry codes that the feature level allows; replay
// accepts all three, and VOB_REPLAY_ROW routes all three here.
constexpr vob_oplog_op_t kLogChmasterV0 = 55;
constexpr vob_oplog_op_t kLogChmasterV3 = 75;
constexpr vob_oplog_op_t kLogChmasterV4 = 217;
// Lock flag that clean_up looks for on a branch and on its version 0; clean_up also clears it from
// the branch object's own flags.
constexpr vob_object_flags_t kCleanupFlag = 0x1000000;
// Set on a replica by obj_enable_reqmaster_replica. The next two are set on branches or branch
// types by obj_deny_reqmaster, and kModMaster by obj_set_mod_master.
constexpr vob_object_flags_t kReqmasterEnabled = 0x400000;
constexpr vob_object_flags_t kReqmasterDenied = 0x200000;
constexpr vob_object_flags_t kReqmasterDeniedInstances = 0x400000;
constexpr vob_object_flags_t kModMaster = 0x2000000;
// Number of branch dbids fetched per brtype_next_objs call when a branch type is moved to default
// mastership.
constexpr int kBatch = 32;
constexpr std::size_t kNameSize = 256;
constexpr std::size_t kPnameSize = 1024;
// Upper bound, in bytes, on the event comment of a granted request; longer comments are cut with
// resize, not rejected.
constexpr std::size_t kReqmasterCommentMax = 637;

// Mtypes 3, 6 and 8 get the readthru oid lookup, the checkout mastership checks, and are mapped to
// their branch when mastership is requested.
bool is_version(vob_mtype_t m) { return m == 3 || m == 6 || m == 8; }
// Mtypes a local change accepts when they are neither a branch nor a version; replay skips this
// test entirely.
bool masterable(vob_mtype_t m) {
    return m == 1 || m == 2 || m == 5 || m == 7 || m == 10 || (m >= 13 && m <= 16) || m == 18 || m == 20 || m == 24 ||
           (m >= 27 && m <= 44);
}

// Text is passed as an argument to "%s", so a message containing '%' is printed as is.
void error(const char *text) { imsg_print(IMSG_ERROR, nullptr, IMSG_LITERAL, "%s", text); }

// The replica's name, or "default" for none.
tbs_status_t replica_name(vob_vob_h_t vobh, tbs_dbid_t replica, std::string *name) {
    // Dbid 0 stands for no explicit master, so the name lookup is skipped rather than failed.
    if (replica == 0) {
        *name = "default";
        return TBS_ST_OK;
    }
    char buffer[kNameSize] = {};
    // On failure the lookup's status is returned and *name is left unchanged; callers abort the
    // change and build no comment.
    if (const tbs_status_t status = map_obj_get_name(vobh, replica, sizeof buffer, buffer); status != TBS_ST_OK) {
        return status;
    }
    *name = buffer;
    return TBS_ST_OK;
}

tbs_status_t master_entry_oid(vob_vob_h_t vobh, tbs_dbid_t object, vob_mtype_t mtype, tbs_oid_t *oid) {
    // Object 0 yields a null oid with no lookup; this is how a replica of 0 reaches a chmaster
    // entry.
    if (object == 0) {
        *oid = TBS_OID_NULL;
        return TBS_ST_OK;
    }
    // Versions and mtypes 9, 22 and 26 take the readthru lookup; every other mtype, replicas
    // included, takes the plain one.
    const bool readthru = is_version(mtype) || mtype == 9 || mtype == 22 || mtype == 26;
    return readthru ? map_obj_get_oid_readthru(vobh, object, oid) : map_obj_get_oid(vobh, object, oid);
}

// The blockers of a local change without force: 0, or 1038 / 1040 after their messages.
tbs_status_t blockers(vob_vob_h_t vobh, tbs_dbid_t object, vob_mtype_t mtype) {
    if (mtype == VOB_MTYPE_BRANCH_TYPE) {
        obj_chmaster_blockers_t found{};
        // The lookup fills found, which is freed below on every path of this case, including a
        // failed lookup; its zero initialisation keeps that free valid.
        tbs_status_t status = obj_brtype_has_chmaster_blockers(vobh, object, 0, &found);
        // If the lookup fails, its status is returned without any message. With n_ckouts 0 and
        // n_locked 0 the change goes ahead.
        if (status == TBS_ST_OK && (found.n_ckouts > 0 || found.n_locked > 0)) {
            char name[kNameSize] = {};
            if (map_obj_get_name(vobh, object, sizeof name, name) != TBS_ST_OK) {
                // The dbid stands in for the name, so the message is still printed when the name
                // lookup fails.
                std::snprintf(name, sizeof name, "(dbid: %lu)", static_cast<unsigned long>(object));
            }
            (void)obj_brtype_report_set_master_blockers(&found, vobh);
            if (found.n_ckouts > 0) {
                imsg_print(IMSG_ERROR, nullptr, IMSG_LITERAL,
                           "Branch type \"%s\" has branches (with default mastership) that have outstanding "
                           "checkouts.\n",
                           name);
                // Checkouts take precedence: with 2 checkouts and 1 locked branch, both messages
                // are printed and 1038 is returned.
                status = TBS_ST_1038;
            }
            if (found.n_locked > 0) {
                imsg_print(IMSG_ERROR, nullptr, IMSG_LITERAL,
                           "Branch type \"%s\" has at least one locked branch (with default mastership).\n", name);
                // A lock alone gives TBS_ST_OBJ_LOCKED; it never overwrites the checkout status.
                if (status == TBS_ST_OK) status = TBS_ST_OBJ_LOCKED;
            }
        }
        (void)obj_brtype_free_chmaster_blockers(vobh, &found);
        return status;
    }
    // Objects other than branches and branch types have no blockers here.
    if (mtype != VOB_MTYPE_BRANCH) return TBS_ST_OK;
    int yes = 0;
    if (const tbs_status_t status = obj_branch_has_blocking_ckouts(vobh, object, &yes); status != TBS_ST_OK) {
        return status;
    }
    // The pathname is looked up only when a blocking checkout exists, so a branch without
    // checkouts costs one query.
    if (yes == 0) return TBS_ST_OK;
    char pname[kPnameSize] = {};
    if (branch_get_pname(vobh, object, sizeof pname, pname) != TBS_ST_OK) {
        std::snprintf(pname, sizeof pname, "(dbid: %lu)", static_cast<unsigned long>(object));
    }
    imsg_print(IMSG_ERROR, nullptr, IMSG_LITERAL, "Branch \"%s\" has outstanding checkouts.\n", pname);
    return TBS_ST_1038;
}

// The clean-up a received 217 entry asks for: the branch's and its version 0's locks flagged
// 0x1000000 removed, then the branch's flag cleared.
tbs_status_t clean_up(vob_write::LoggedWrite &write, vob_vob_h_t vobh, tbs_dbid_t branch) {
    tbs_dbid_t zero = 0;
    // Version 0 is resolved first, so a failed lookup aborts before any lock is removed.
    if (const tbs_status_t status = branch_get_ver(vobh, branch, 0, &zero); status != TBS_ST_OK) return status;
    for (const tbs_dbid_t object : {branch, zero}) {
        vob_lock_info_t lock{};
        vob_object_flags_t flags = 0;
        const db_status_t read = db_obj_get_lock_info(write.dbh(), object, &lock, &flags);
        // A missing lock row means nothing to remove for that object; the other object is still
        // checked.
        if (read == DB_NOT_FOUND) continue;
        if (read != DB_OK) return write.fail_db(read, __LINE__);
        // The lock info is freed at once because only the flags are needed from it.
        db_free_lock_info(write.dbh(), &lock);
        // Locks without the clean-up flag stay in place.
        if ((flags & kCleanupFlag) == 0) continue;
        if (const db_status_t db_status = db_obj_delete_lock(write.dbh(), object); db_status != DB_OK) {
            return write.fail_db(db_status, __LINE__);
        }
    }
    // The branch flag is cleared even when neither object held a flagged lock.
    return obj_set_flag(vobh, branch, kCleanupFlag, 0);
}


// A replica's name for the comment of a request: its name, else "(oid: ...)", else
// "(dbid: ...)".
std::string requested_replica_name(vob_vob_h_t vobh, tbs_dbid_t replica) {
    char name[kNameSize] = {};
    // Never fails: each failed lookup falls to the next form. A replica with no name and no oid,
    // dbid 12, becomes "(dbid: 12)".
    if (map_obj_get_name(vobh, replica, sizeof name, name) == TBS_ST_OK) return name;
    tbs_oid_t oid{};
    if (map_obj_get_oid(vobh, replica, &oid) == TBS_ST_OK) {
        char text[TBS_ID_STR_SIZE] = {};
        return std::string("(oid: ") + tbs_oid_to_str(&oid, text) + ")";
    }
    return "(dbid: " + std::to_string(static_cast<unsigned long>(replica)) + ")";
}

// The chmaster entry of a local change: its code by feature level, the object and replica.
tbs_status_t chmaster_body(vob_vob_h_t vobh, int level, tbs_dbid_t object, vob_mtype_t mtype, tbs_dbid_t replica,
                           int to_default, vob_oplog_data_t *body) {
    // Level 9 or above gives 217, levels 1 to 8 give 75, level 0 gives 55. The replayer later
    // requires the same levels for 217 and 75.
    body->op = level >= 9 ? kLogChmasterV4 : level >= 1 ? kLogChmasterV3 : kLogChmasterV0;
    // Normalised to 0 or 1, so a caller passing 5 logs 1.
    body->body.chmaster.set_default = to_default != 0 ? 1 : 0;
    if (const tbs_status_t status = master_entry_oid(vobh, object, mtype, &body->body.chmaster.obj_oid);
        status != TBS_ST_OK) {
        return status;
    }
    // The replica is converted with the replica mtype, so it always takes the plain lookup;
    // replica 0 becomes the null oid.
    return master_entry_oid(vobh, replica, VOB_MTYPE_REPLICA, &body->body.chmaster.replica_oid);
}

// Whether a filled request check refuses the request: mastership failed, or the check ran to
// its end and any other verdict failed.
bool request_refused(const obj_reqmaster_check_t &report) {
    // A failed mastership verdict refuses even an unfinished check.
    if (report.mastership == OBJ_REQMASTER_FAILS) return true;
    // The other verdicts count only when done is 1. With done 0 and locks failing, the request is
    // not refused.
    if (report.done != 1) return false;
    for (const int32_t verdict : {report.replica_deleting, report.replica_removed, report.locks, report.replica_enabled,
                                  report.type_denied, report.object_denied, report.ckouts}) {
        if (verdict == OBJ_REQMASTER_FAILS) return true;
    }
    return false;
}


// The unlogged request setting of object: flag set to value with an event (kind 7, operation
// op, comment), for a privileged caller (1051, nothing printed) and only when it changes
// (1067, no event). Runs in the caller's transaction.
tbs_status_t change_request_flag(vob_vob_h_t vobh, tbs_dbid_t object, vob_object_flags_t flag, int value, vob_op_t op,
                                 const char *comment, const vob_event_info_t *event) {
    // Privilege is checked before anything is read or written.
    if (const tbs_status_t status = map_is_privileged(vobh, 1); status != TBS_ST_OK) return status;
    int current = 0;
    if (const tbs_status_t status = obj_get_flag(vobh, object, flag, &current); status != TBS_ST_OK) return status;
    // Compares truthiness, not values. Setting value 5 on a flag already set returns TBS_ST_EXISTS
    // with no event and no write.
    if ((current != 0) == (value != 0)) return TBS_ST_EXISTS;
    // The event is written first; if it fails, the flag is left as it was.
    if (const tbs_status_t status =
            vob_write::record_event(vobh, object, VOB_EVKIND_MODIFY_MD, op, event, comment, nullptr);
        status != TBS_ST_OK) {
        return status;
    }
    // Stored as 0 or 1 whatever nonzero value the caller passed.
    return obj_set_flag(vobh, object, flag, value != 0 ? 1 : 0);
}

}  // namespace

extern "C" tbs_status_t obj_brtype_report_set_master_blockers(const obj_chmaster_blockers_t *found, vob_vob_h_t vobh) {
    // A null report or an untraced module returns OK at once, so callers may pass the report
    // unconditionally.
    if (found == nullptr || !imsg_should_trace(kModule.tag, 1)) return TBS_ST_OK;
    imsg_print(IMSG_TRACE, nullptr, IMSG_LITERAL, "%u blocking objects. %u checkouts %u locks.\n", found->count,
               found->n_ckouts, found->n_locked);
    for (uint32_t i = 0; i < found->count; ++i) {
        vob_mtype_t mtype = 0;
        // A failed mtype lookup stops the trace midway and returns that status.
        if (const tbs_status_t status = map_obj_get_mtype(vobh, found->items[i].dbid, &mtype); status != TBS_ST_OK) {
            return status;
        }
        // Reasons are concatenated in a fixed order; an item both checked out and locked reads
        // "checked out locked ".
        std::string reasons;
        if ((found->items[i].reasons & OBJ_BLOCKED_CKOUT) != 0) reasons += "checked out ";
        if ((found->items[i].reasons & OBJ_BLOCKED_LOCKED) != 0) reasons += "locked ";
        if ((found->items[i].reasons & OBJ_BLOCKED_DENIED) != 0) reasons += "denied by branch";
        imsg_print(IMSG_TRACE, nullptr, IMSG_LITERAL, " %s: dbid:%lu: %s\n", utl_mtype_to_str(mtype),
                   static_cast<unsigned long>(found->items[i].dbid), reasons.c_str());
    }
    return TBS_ST_OK;
}

extern "C" tbs_status_t obj_set_master_loggable_int(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t replica,
                                                    const vob_event_info_t *event, int force, int to_default,
                                                    const vob_oplog_entry_t *entry, int log, int internal) {
    // Shared worker for a local change and for replay of a received entry. Every failure after
    // start goes through write.fail or write.fail_db, and success through write.end.
    constexpr const char *routine = "obj_set_master_loggable_int";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    vob_write::LoggedWrite write(vobh, kModule, routine, entry);
    if (const tbs_status_t status = write.start(); status != TBS_ST_OK) return status;
    // Read once. It chooses the entry code and gates the clean-up and the checkout flag clearing
    // during replay.
    int level = 0;
    if (const tbs_status_t status = map_get_feature_level(vobh, &level); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    // Used to restrict local default changes, to test checkout mastership, and to detect a
    // replayed change that makes this replica the master.
    tbs_dbid_t local = 0;
    if (const tbs_status_t status = write.local_replica(&local); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    bool cleanup = false;
    // When replaying, object, replica, to_default and event come from the entry and override the
    // arguments; VOB_REPLAY_ROW passes zeros for all of them.
    if (write.replaying()) {
        const vob_oplog_op_t op = entry->op;
        if (op != kLogChmasterV0 && op != kLogChmasterV3 && op != kLogChmasterV4) {
            return write.fail(vob_read::internal_error(kModule, __LINE__), __LINE__);
        }
        // Entries coded 75 need level 1 and entries coded 217 need level 9, the same thresholds
        // chmaster_body uses when writing them.
        if (op == kLogChmasterV4 || op == kLogChmasterV3) {
            const bool v4 = op == kLogChmasterV4;
            if (const tbs_status_t status =
                    vob_write::require_feature_level_named(vobh, v4 ? 9 : 1, v4 ? "v4 chmaster" : "v3 chmaster");
                status != TBS_ST_OK) {
                return write.fail(status, __LINE__);
            }
        }
        // The body's code is checked always: a mis-coded entry must not move mastership.
        tbs_status_t status = write.admit();
        // Chained so that the first failure among admit and the two oid conversions is the one
        // reported.
        if (status == TBS_ST_OK) status = write.dbid_of(write.body().body.chmaster.obj_oid, &object);
        if (status == TBS_ST_OK) status = write.dbid_of(write.body().body.chmaster.replica_oid, &replica);
        if (status != TBS_ST_OK) return write.fail(status, __LINE__);
        to_default = write.body().body.chmaster.set_default != 0 ? 1 : 0;
        // The clear_pending field is read only from 217 entries, so older codes never trigger
        // clean_up.
        cleanup = op == kLogChmasterV4 && write.body().body.chmaster.clear_pending != 0;
        event = write.event();
    } else {
        // Replica 0 is accepted only together with to_default.
        if (event == nullptr || object == 0 || (replica == 0 && to_default == 0)) {
            return write.fail(vob_read::invalid_arg(kModule, routine, __LINE__), __LINE__);
        }
        if (to_default != 0) {
            if (const tbs_status_t status = vob_write::require_feature_level_named(vobh, 1, "v3 chmaster");
                status != TBS_ST_OK) {
                return write.fail(status, __LINE__);
            }
            // A local move to default must name the local replica as replica.
            if (replica != local) return write.fail(vob_read::invalid_arg(kModule, routine, __LINE__), __LINE__);
        }
    }
    vob_mtype_t mtype = 0;
    if (const tbs_status_t status = map_obj_get_mtype(vobh, object, &mtype); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    // Replica 0, the default, has no object to type-check.
    if (replica != 0) {
        vob_mtype_t replica_mtype = 0;
        if (const tbs_status_t status = map_obj_get_mtype(vobh, replica, &replica_mtype); status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
        if (replica_mtype != VOB_MTYPE_REPLICA) {
            return write.fail(vob_read::invalid_arg(kModule, routine, __LINE__), __LINE__);
        }
    }
    // Also true while the VOB as a whole is replaying; then the version and masterable checks are
    // skipped, but the branch level check is not.
    const bool replaying = write.replaying() || map_is_replaying(vobh);
    if (mtype == VOB_MTYPE_BRANCH) {
        if (const tbs_status_t status = vob_write::require_feature_level_named(vobh, 1, "v3 chmaster");
            status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
    } else if (!replaying && is_version(mtype)) {
        if (const tbs_status_t status =
                vob_write::require_feature_level_named(vobh, 2, "change master non-mastered checked out version");
            status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
        tbs_dbid_t ckout_master = 0;
        // A failed query and a master of 0 both print the message and end in an internal error,
        // not in the query's status.
        if (const tbs_status_t status = obj_get_master(vobh, object, 1, &ckout_master);
            status != TBS_ST_OK || ckout_master == 0) {
            error("Attempt to change mastership of a non-mastered checkout.\n");
            return write.fail(vob_read::internal_error(kModule, __LINE__), __LINE__);
        }
        // With force, a checkout mastered by another replica may still be moved.
        if (ckout_master != local && force == 0) {
            error("Attempt to change mastership of a non-mastered checkout that is not mastered by this replica.\n");
            return write.fail(TBS_ST_FAILED, __LINE__);
        }
    } else if (!replaying && !masterable(mtype)) {
        tbs_log_int_error(kModule.tag, _vob_vob_msg_table_adr(), VOB_MSG_OP_NOT_SUPPORTED, kModule.source, __LINE__,
                          0, routine, utl_mtype_to_str(mtype));
        return write.fail(TBS_ST_FAILED, __LINE__);
    }
    // Removal and access are checked only after the type checks; internal is passed through to the
    // access check.
    tbs_status_t status = replica != 0 ? replica_ensure_not_removed(vobh, replica) : TBS_ST_OK;
    if (status == TBS_ST_OK) status = acc_check_chmaster_int(vobh, object, replica, internal);
    if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    db_dbid_t old = 0;
    // The stored master is read from the database itself, so a stale master cache cannot make the
    // change look like a no-op.
    if (const db_status_t db_status = db_obj_get_master(write.dbh(), object, &old); db_status != DB_OK) {
        return write.fail_db(db_status, __LINE__);
    }
    // Locally this is an error. In replay the write is skipped but the event and entry still
    // follow: old 7, replica 7, to_default 0 gives no database write, one event and one appended
    // entry.
    const bool same = old == replica && to_default == 0;
    if (same && !write.replaying()) {
        error("New master replica is the same as the old one.\n");
        return write.fail(TBS_ST_FAILED, __LINE__);
    }
    if (!same) {
        // Blockers are checked only for a local change without force, and only when mastership
        // actually moves.
        if (!write.replaying() && force == 0) {
            if (status = blockers(vobh, object, mtype); status != TBS_ST_OK) return write.fail(status, __LINE__);
        }
        // The type's own master row is not written. Each branch of the type whose master, queried
        // with 1, equals replica goes through obj_set_master with a null entry, so it is checked,
        // given an event and logged as a local change of its own.
        if (mtype == VOB_MTYPE_BRANCH_TYPE && to_default != 0) {
            ob_cursor_t *cursor = nullptr;
            do {
                tbs_dbid_t branches[kBatch] = {};
                int count = 0;
                status = brtype_next_objs(vobh, object, 0, &cursor, kBatch, branches, &count);
                for (int i = 0; status == TBS_ST_OK && i < count; ++i) {
                    tbs_dbid_t explicit_master = 0;
                    status = obj_get_master(vobh, branches[i], 1, &explicit_master);
                    if (status == TBS_ST_OK && explicit_master == replica) {
                        status = obj_set_master(vobh, branches[i], replica, event, force, to_default, nullptr);
                    }
                }
            } while (status == TBS_ST_OK && cursor != nullptr);
            if (cursor != nullptr) ob_cursor_close(vobh, &cursor);
            if (status != TBS_ST_OK) return write.fail(status, __LINE__);
        } else {
            // A branch moved to default stores 0; any other object stores replica. For example, a
            // branch with to_default 1 and local replica 4 stores 0.
            const tbs_dbid_t value = mtype == VOB_MTYPE_BRANCH && to_default != 0 ? 0 : replica;
            if (const db_status_t db_status = db_obj_set_master(write.dbh(), object, value); db_status != DB_OK) {
                return write.fail_db(db_status, __LINE__);
            }
        }
    }
    // Runs even when the master did not change, since a 217 entry can carry clear_pending alone.
    if (cleanup && level >= 9 && mtype == VOB_MTYPE_BRANCH) {
        if (status = clean_up(write, vobh, object); status != TBS_ST_OK) return write.fail(status, __LINE__);
    }
    // Only a replayed change that hands a branch to this replica clears its checkout flags, and
    // only from level 6.
    if (write.replaying() && level >= 6 && replica == local && mtype == VOB_MTYPE_BRANCH) {
        if (status = obj_find_ckout_clear_flags(vobh, object); status != TBS_ST_OK) return write.fail(status, __LINE__);
    }
    std::string comment;
    // Only a local change builds a comment; replay passes an empty comment and the entry's event
    // info.
    if (!write.replaying()) {
        std::string from;
        std::string to;
        status = replica_name(vobh, old, &from);
        // With to_default, the comment names "default" as the new master whatever replica was
        // passed.
        if (status == TBS_ST_OK) status = replica_name(vobh, to_default != 0 ? 0 : replica, &to);
        if (status != TBS_ST_OK) return write.fail(status, __LINE__);
        comment = "Changed master replica from \"" + from + "\" to \"" + to + "\".";
    }
    tbs_dbid_t event_dbid = 0;
    // The event dbid is handed to write.append so that the oplog entry is tied to this event.
    status = obj_add_event_com(vobh, object, VOB_EVKIND_MODIFY_MD, kOpChmaster, replica, event, comment.c_str(),
                               EVENT_COMMENT_INSERT, &event_dbid);
    if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    // A branch type moved to default writes no entry of its own locally, because each moved branch
    // was logged by its recursive call.
    const bool type_default = mtype == VOB_MTYPE_BRANCH_TYPE && to_default != 0;
    if (write.replaying()) {
        // A received entry of this kind only produces a warning naming the type; a failed name
        // lookup leaves the name empty.
        if (type_default) {
            char name[kNameSize] = {};
            (void)map_obj_get_name(vobh, object, sizeof name, name);
            imsg_print(IMSG_WARNING, nullptr, IMSG_LITERAL,
                       "Farlink client that performed chmaster -default for branchtype \"%s\" needs a patch for "
                       "defect #19602.\n",
                       name);
        }
        // Replay re-appends the received body, and log decides whether it is kept.
        status = write.append(write.body(), event_dbid, log != 0);
    } else if (!type_default && log != 0) {
        vob_oplog_data_t body{};
        status = chmaster_body(vobh, level, object, mtype, replica, to_default, &body);
        if (status == TBS_ST_OK) status = write.append(body, event_dbid);
    }
    if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    // Flushed after every successful change, so later master lookups do not return the old
    // replica.
    map_master_cache_action(vobh, MAP_CACHE_FLUSH);
    return write.end();
}

extern "C" tbs_status_t obj_set_master(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t replica,
                                       const vob_event_info_t *event, int force, int to_default,
                                       const vob_oplog_entry_t *entry) {
    // Logged, with internal 0 for the access check.
    return obj_set_master_loggable_int(vobh, object, replica, event, force, to_default, entry, 1, 0);
}

extern "C" tbs_status_t obj_set_master_int(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t replica,
                                           const vob_event_info_t *event, int force, int to_default,
                                           const vob_oplog_entry_t *entry, int internal) {
    // Logged, with the caller's internal flag passed to acc_check_chmaster_int.
    return obj_set_master_loggable_int(vobh, object, replica, event, force, to_default, entry, 1, internal);
}

extern "C" tbs_status_t obj_set_master_loggable(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t replica,
                                                const vob_event_info_t *event, int force, int to_default,
                                                const vob_oplog_entry_t *entry, int log) {
    // Lets the caller suppress the oplog entry; the event and database write still happen.
    return obj_set_master_loggable_int(vobh, object, replica, event, force, to_default, entry, log, 0);
}

extern "C" tbs_status_t obj_enable_reqmaster_replica(vob_vob_h_t vobh, tbs_dbid_t replica, int enable,
                                                     const vob_event_info_t *event) {
    constexpr const char *routine = "obj_enable_reqmaster_replica";
    vob_read::trace_called(kModule, routine);
    // A replica of 0 is rejected before any frame is opened.
    if (vobh == nullptr || event == nullptr || replica == 0) return vob_read::invalid_arg(kModule, routine, __LINE__);
    // Uses a Level frame rather than LoggedWrite, so the change is recorded only as an event and
    // writes no oplog entry.
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start_write(); status != TBS_ST_OK) return status;
    vob_mtype_t mtype = 0;
    tbs_status_t status = vob_write::require_feature_level_named(vobh, 2, "enable reqmaster");
    if (status == TBS_ST_OK) status = map_obj_get_mtype(vobh, replica, &mtype);
    if (status == TBS_ST_OK && mtype != VOB_MTYPE_REPLICA) status = vob_read::invalid_arg(kModule, routine, __LINE__);
    if (status == TBS_ST_OK) {
        // A repeated enable or disable returns TBS_ST_EXISTS through change_request_flag and
        // leaves no event.
        status = change_request_flag(vobh, replica, kReqmasterEnabled, enable, kOpChreplica,
                                     enable != 0 ? "Enable requests for mastership." : "Disable requests for mastership.",
                                     event);
    }
    if (status != TBS_ST_OK) return level.fail(status, __LINE__);
    return level.end();
}

extern "C" tbs_status_t obj_req_master_genl(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t requesting,
                                            const vob_event_info_t *event, obj_reqmaster_check_t *report,
                                            int *out) {
    constexpr const char *routine = "obj_req_master_genl";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr || event == nullptr || object == 0 || requesting == 0) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    if (out != nullptr) *out = 0;
    vob_write::LoggedWrite write(vobh, kModule, routine, nullptr);
    if (const tbs_status_t status = write.start(); status != TBS_ST_OK) return status;
    tbs_status_t status = TBS_ST_OK;
    // With a report, the general check fills it and request_refused decides; without one, the
    // plain check's status alone decides.
    if (report != nullptr) {
        status = obj_chk_req_master_genl(vobh, object, requesting, 1, report);
        // The check printed its reasons; the refusal adds none.
        if (status == TBS_ST_OK && request_refused(*report)) status = TBS_ST_FAILED;
    } else {
        status = obj_chk_req_master(vobh, object, requesting);
    }
    if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    int level = 0;
    vob_mtype_t mtype = 0;
    status = map_get_feature_level(vobh, &level);
    if (status == TBS_ST_OK) status = map_obj_get_mtype(vobh, object, &mtype);
    // A request on a version moves its branch; mtype is set to branch so the entry oid uses the
    // plain lookup.
    if (status == TBS_ST_OK && is_version(mtype)) {
        status = ver_get_branch(vobh, object, &object);
        mtype = VOB_MTYPE_BRANCH;
    }
    tbs_dbid_t old = 0;
    // Queried with 0, unlike the 1 used elsewhere; the result is used only for the comment.
    if (status == TBS_ST_OK) status = obj_get_master(vobh, object, 0, &old);
    if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    // Written directly, with no blocker, sameness or removal checks beyond the request check
    // above.
    if (const db_status_t db_status = db_obj_set_master(write.dbh(), object, requesting); db_status != DB_OK) {
        return write.fail_db(db_status, __LINE__);
    }
    std::string comment = "Reqmaster changed master replica from \"" + requested_replica_name(vobh, old) +
                          "\" to \"" + requested_replica_name(vobh, requesting) + "\".";
    // A comment of 700 bytes is cut to 637, possibly in the middle of a replica name.
    if (comment.size() > kReqmasterCommentMax) comment.resize(kReqmasterCommentMax);
    tbs_dbid_t event_dbid = 0;
    status = obj_add_event_com(vobh, object, VOB_EVKIND_MODIFY_MD, kOpChmaster, requesting, event, comment.c_str(),
                               EVENT_COMMENT_INSERT, &event_dbid);
    vob_oplog_data_t body{};
    // Always logged, with to_default 0 and the entry code for the current level.
    if (status == TBS_ST_OK) status = chmaster_body(vobh, level, object, mtype, requesting, 0, &body);
    if (status == TBS_ST_OK) status = write.append(body, event_dbid);
    if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    map_master_cache_action(vobh, MAP_CACHE_FLUSH);
    return write.end();
}

extern "C" tbs_status_t obj_req_master(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t requesting,
                                       const vob_event_info_t *event, int *out) {
    // Without a report, only obj_chk_req_master decides whether the request is granted.
    return obj_req_master_genl(vobh, object, requesting, event, nullptr, out);
}

extern "C" tbs_status_t obj_deny_reqmaster(vob_vob_h_t vobh, tbs_dbid_t object, int deny, int instances,
                                           const vob_event_info_t *event) {
    constexpr const char *routine = "obj_deny_reqmaster";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr || event == nullptr || object == 0) return vob_read::invalid_arg(kModule, routine, __LINE__);
    vob_read::Level here(vobh, kModule, routine);
    if (const tbs_status_t status = here.start_write(); status != TBS_ST_OK) return status;
    vob_mtype_t mtype = 0;
    tbs_status_t status = vob_write::require_feature_level_named(vobh, 2, "reqmaster");
    if (status == TBS_ST_OK) status = map_obj_get_mtype(vobh, object, &mtype);
    if (status != TBS_ST_OK) return here.fail(status, __LINE__);
    // A branch type may be denied for itself or for its instances; a branch only for itself.
    if ((mtype != VOB_MTYPE_BRANCH && mtype != VOB_MTYPE_BRANCH_TYPE) ||
        (mtype == VOB_MTYPE_BRANCH && instances != 0)) {
        return here.fail(vob_read::invalid_arg(kModule, routine, __LINE__), __LINE__);
    }
    // Denial for a branch or for a type alone needs mastership here; for a type's instances not.
    if (mtype == VOB_MTYPE_BRANCH || instances == 0) {
        tbs_dbid_t master = 0;
        tbs_dbid_t local = 0;
        status = obj_get_master(vobh, object, 0, &master);
        // The local replica comes from the well-known object here, not from a write frame.
        if (status == TBS_ST_OK) status = map_get_wk_obj(vobh, MAP_WKOBJ_LOCAL_REPLICA, &local);
        if (status == TBS_ST_OK && master != local) status = TBS_ST_NOT_MASTER;
        if (status != TBS_ST_OK) return here.fail(status, __LINE__);
    }
    vob_vob_h_t target = vobh;
    if (mtype == VOB_MTYPE_BRANCH_TYPE) {
        int globalness = 0;
        if (status = type_get_globalness(vobh, object, &globalness); status != TBS_ST_OK) {
            return here.fail(status, __LINE__);
        }
        // A local copy of a global type is redirected, so the flag lands on the global type in its
        // own VOB.
        if (globalness == TYPE_LOCAL_COPY) {
            vob_vob_h_t global_vobh = nullptr;
            tbs_dbid_t global_type = 0;
            if (status = type_find_gtype(vobh, object, &global_vobh, &global_type); status != TBS_ST_OK) {
                return here.fail(status, __LINE__);
            }
            target = global_vobh;
            object = global_type;
        }
    }
    // A global type in another VOB is written there, after this VOB's transaction commits.
    vob_read::Level there(target, kModule, routine);
    // Points at the frame of whichever VOB is written, so the fail and end below close the right
    // transaction.
    vob_read::Level &level = target == vobh ? here : there;
    if (target != vobh) {
        // If ending this VOB's frame fails, its status is returned and nothing is written in the
        // other VOB.
        if (status = here.end(); status != TBS_ST_OK) return status;
        if (status = there.start_write(); status != TBS_ST_OK) return status;
    }
    const bool for_instances = instances != 0;
    // For instances the event operation becomes kOpModtype; otherwise it is kOpChreplica.
    const vob_object_flags_t flag = for_instances ? kReqmasterDeniedInstances : kReqmasterDenied;
    const char *comment = for_instances ? (deny != 0 ? "Deny requests for mastership for all instances of this type."
                                                     : "Allow requests for mastership for all instances of this type.")
                                        : (deny != 0 ? "Deny requests for mastership." : "Allow requests for mastership.");
    // A repeated deny or allow returns TBS_ST_EXISTS, and no event is recorded.
    status = change_request_flag(target, object, flag, deny, for_instances ? kOpModtype : kOpChreplica, comment, event);
    if (status != TBS_ST_OK) return level.fail(status, __LINE__);
    return level.end();
}

extern "C" tbs_status_t obj_set_mod_master(vob_vob_h_t vobh, tbs_dbid_t object, int check_kind, int value) {
    constexpr const char *routine = "obj_set_mod_master";
    vob_read::trace_called(kModule, routine);
    // A level nested in the caller's transaction: a failure aborts that transaction.
    vob_read::Level frame(vobh, kModule, routine);
    tbs_status_t status = frame.start_write();
    // With check_kind 0 the type's master kind is not consulted; kind 1 is refused.
    if (status == TBS_ST_OK && check_kind != 0) {
        int kind = 0;
        status = type_get_master_kind(vobh, object, &kind);
        if (status == TBS_ST_OK && kind == 1) {
            error("Can't specify -modmaster for a shared type.\n");
            status = TBS_ST_FAILED;
        }
    }
    // During replay the local mastership test is skipped, so received changes apply whichever
    // replica masters the object.
    if (status == TBS_ST_OK && !map_is_replaying(vobh)) {
        tbs_dbid_t master = 0;
        tbs_dbid_t local = 0;
        // Master is queried with 1; an object whose result differs from the local replica is
        // refused, with no force override.
        status = obj_get_master(vobh, object, 1, &master);
        if (status == TBS_ST_OK) status = map_get_wk_obj(vobh, MAP_WKOBJ_LOCAL_REPLICA, &local);
        if (status == TBS_ST_OK && master != local) {
            error("Object is not mastered by this replica.\n");
            status = TBS_ST_FAILED;
        }
    }
    // The value is passed through as given, without normalising it to 0 or 1.
    if (status == TBS_ST_OK) status = obj_set_flag(vobh, object, kModMaster, value);
    if (status != TBS_ST_OK) return frame.fail(status, __LINE__);
    return frame.end();
}

// Replay of received entries by the writes above.
VOB_REPLAY_ROW({55, 75, 217}, {.write = [](const vob_replay::Call &call) {
                   // Zero arguments are placeholders: obj_set_master_loggable_int takes object,
                   // replica, to_default and event from the entry, and log is 1, so the received
                   // entry is appended.
                   return obj_set_master(call.vobh, 0, 0, nullptr, 0, 0, call.entry);
               }});
