// Feature levels of a VOB family, the minimum client feature level and the ACL enforcement
// level a raise or a creation sets.
#include <cstdio>

#include "../define_default.h"
#include "../replay_row.h"
#include "../write_frame.h"
#include "dbwirelib/db_acl_procs.h"
#include "dbwirelib/db_object_procs.h"
#include "dbwirelib/db_procdef_procs.h"
#include "dbwirelib/db_task_procs.h"
#include "ob_w_internal.h"
#include "vobstorlib/acc_ops.h"
#include "vobstorlib/event.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/ob.h"
#include "vobstorlib/ob_cursor.h"
#include "vobstorlib/ob_next.h"
#include "vobstorlib/ob_vob.h"
#include "vobstorlib/ob_w.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/replica.h"

using ob_w::kModule;

namespace {

// Highest feature level a raise or a client minimum may reach. A raise asked for with 0x7fffffff
// is taken as this, and the replica scan starts its minimum here, so a family with no live
// replicas reports 9.
constexpr int kHighestLevel = 9;
// Operation code used by the access check of a raise to level 2 or more, and recorded as the
// operation of the raise's event.
constexpr vob_op_t kOpRaiseFamilyLevel = 86;
// Replicas fetched per cursor step in the minimum replica level scan.
constexpr int kReplicaBatch = 32;
// Checkouts fetched per cursor step; each batch is changed and committed in a write of its own.
constexpr int kCheckoutBatch = 50;

// The caller's privilege: on any host, or on the VOB's host only.
tbs_status_t privileged(vob_vob_h_t vobh, int remote) {
    // A nonzero remote asks for privilege valid on any host; zero also demands that the caller run
    // on the VOB's host.
    return remote != 0 ? map_is_privileged_anywhere(vobh, 0) : map_is_privileged_and_local(vobh, 0);
}

// What a raise of the feature level checks before it writes: the VOB's type, the replicas,
// the schema, the caller's right and the current level (*old).
tbs_status_t check_raise(vob_vob_h_t vobh, int level, int skip_family_check, bool replaying, int *old) {
    // The family check is skipped for a replayed entry and when the caller asks. Otherwise no live
    // replica may be below the new level: replicas at 5 and 8 give lowest 5, so a raise to 6
    // prints the replica message with 5 and fails.
    if (!replaying && skip_family_check == 0) {
        int lowest = 0;
        if (const tbs_status_t status = ob_get_min_replica_feature_level(vobh, &lowest); status != TBS_ST_OK) {
            return status;
        }
        if (level > lowest) {
            // A lowest of -1 gets the unknown-level message instead of a number.
            if (lowest == -1) {
                imsg_print(IMSG_ERROR, _ob_vob_msg_table_adr(), ob_w::kMsgReplicaLevelUnknown);
            } else {
                imsg_print(IMSG_ERROR, _ob_vob_msg_table_adr(), ob_w::kMsgAboveReplicaLevel, lowest);
            }
            return TBS_ST_FAILED;
        }
    }
    long schema = 0;
    long second = 0;
    if (const tbs_status_t status = ob_get_schema_version(vobh, &schema, &second); status != TBS_ST_OK) return status;
    // A schema version of 54 or below caps the level at 6: a raise to 7 on schema 54 prints the
    // schema message and then the limit 6.
    if (level > 6 && schema <= 54) {
        imsg_print(IMSG_ERROR, _ob_vob_msg_table_adr(), ob_w::kMsgRaiseNotWithSchema, level, static_cast<int>(schema));
        imsg_print(IMSG_ERROR, _ob_vob_msg_table_adr(), ob_w::kMsgLevelAtMost, 6);
        return TBS_ST_FAILED;
    }
    // Levels above kHighestLevel are refused whatever the schema.
    if (level > kHighestLevel) {
        imsg_print(IMSG_ERROR, _ob_vob_msg_table_adr(), ob_w::kMsgLevelAtMost, kHighestLevel);
        return TBS_ST_FAILED;
    }
    tbs_dbid_t vob_object = 0;
    if (const tbs_status_t status = ob_w::vob_object(vobh, &vob_object); status != TBS_ST_OK) return status;
    // Below level 2 a plain privilege test decides; from 2 on, the access check for the raise
    // operation on the VOB object.
    const tbs_status_t allowed = level < 2 ? map_is_privileged(vobh, 0)
                                           : acc_check_simple_modify(kOpRaiseFamilyLevel, vobh, vob_object, 0);
    if (allowed != TBS_ST_OK) return allowed;
    // The current level goes out through *old before the comparison, so it is set even when the
    // raise is refused. A level equal to or below it fails: a raise from 5 to 5 prints the current
    // level 5.
    if (const tbs_status_t status = map_get_feature_level(vobh, old); status != TBS_ST_OK) return status;
    if (level <= *old) {
        imsg_print(IMSG_ERROR, _ob_vob_msg_table_adr(), ob_w::kMsgLevelNotAbove, *old);
        return TBS_ST_FAILED;
    }
    return TBS_ST_OK;
}

// The predefined activity types new between the levels, each with its process element. No
// element can be made inside the raise's write transaction: these come before it, in writes
// of their own, with the handle at the new level; the old level is then put back.
tbs_status_t define_activity_types(vob_vob_h_t vobh, int type, int from, int to, const vob_event_info_t *event) {
    // Only VOB types 1 and 2 get activity types; any other type returns at once with nothing made.
    if (type != 1 && type != 2) return TBS_ST_OK;
    // The handle is lifted to the new level so that define_raised works at it, then dropped back
    // to from whether it succeeded or not, because the raise's write later checks the handle
    // against the old level. The status of define_raised is returned.
    map_raise_feature_level(vobh, to);
    const tbs_status_t status = actype_w::define_raised(vobh, from, to, event);
    map_raise_feature_level(vobh, from);
    return status;
}

}  // namespace

// Writes the new level in its own write frame, on the VOB object dbid given. Any level above 0
// marks the object unrestricted; from level 2 on the database level itself is raised. The handle's
// cached level is raised last, only after both database steps succeeded.
extern "C" tbs_status_t ob_raise_feature_level_db(vob_vob_h_t vobh, tbs_dbid_t vob_object, int level) {
    constexpr const char *routine = "ob_raise_feature_level_db";
    vob_read::trace_called(kModule, routine);
    vob_read::Level frame(vobh, kModule, routine);
    if (const tbs_status_t status = frame.start_write(); status != TBS_ST_OK) return status;
    if (level > 0) {
        if (const tbs_status_t status = obj_set_flag(vobh, vob_object, OBJ_FLAG_UNRESTRICTED, 1); status != TBS_ST_OK) {
            return frame.fail(status, __LINE__);
        }
    }
    if (level >= 2) {
        if (const db_status_t db_status =
                db_ob_raise_feature_level(frame.dbh(), static_cast<vob_feature_level_t>(level));
            db_status != DB_OK) {
            return frame.fail_db(db_status, __LINE__);
        }
    }
    map_raise_feature_level(vobh, level);
    return frame.end();
}

// Lowest feature level among replicas not flagged removed, walking the replica objects batch by
// batch until the cursor is exhausted. It starts at kHighestLevel, so with no live replica the
// result is 9.
extern "C" tbs_status_t ob_get_min_replica_feature_level(vob_vob_h_t vobh, int *level) {
    constexpr const char *routine = "ob_get_min_replica_feature_level";
    if (const tbs_status_t status = vob_read::enter(kModule, routine, __LINE__, level); status != TBS_ST_OK) {
        return status;
    }
    vob_read::Level frame(vobh, kModule, routine);
    if (const tbs_status_t status = frame.start(); status != TBS_ST_OK) return status;
    int lowest = kHighestLevel;
    ob_cursor_t *cursor = nullptr;
    do {
        tbs_dbid_t replicas[kReplicaBatch];
        int count = 0;
        tbs_status_t status = ob_next_objs(vobh, VOB_MTYPE_REPLICA, &cursor, kReplicaBatch, replicas, &count);
        for (int i = 0; status == TBS_ST_OK && i < count; ++i) {
            int removed = 0;
            int replica_level = 0;
            status = obj_get_flag(vobh, replicas[i], OBJ_FLAG_REPLICA_REMOVED, &removed);
            // A failed flag read ends the loop through its condition; a removed replica is left
            // out of the minimum.
            if (status != TBS_ST_OK || removed != 0) continue;
            status = replica_get_feature_level(vobh, replicas[i], &replica_level);
            if (status == TBS_ST_OK && replica_level < lowest) lowest = replica_level;
        }
        // On the first failure the open cursor is closed before the frame fails; a finished cursor
        // is null and ends the do loop.
        if (status != TBS_ST_OK) {
            ob_cursor_close(vobh, &cursor);
            return frame.fail(status, __LINE__);
        }
    } while (cursor != nullptr);
    return frame.end_with(level, lowest);
}

// Clears the master of each version whose checkout record names a replica, one batch of up to
// kCheckoutBatch checkouts per write frame, so no single transaction spans every checkout. Each
// failing step closes the cursor before returning.
extern "C" tbs_status_t ob_clear_ckouts_master(vob_vob_h_t vobh) {
    constexpr const char *routine = "ob_clear_ckouts_master";
    vob_read::trace_called(kModule, routine);
    ob_cursor_t *cursor = nullptr;
    do {
        vob_read::Level frame(vobh, kModule, routine);
        if (const tbs_status_t status = frame.start_write(); status != TBS_ST_OK) {
            ob_cursor_close(vobh, &cursor);
            return status;
        }
        ver_ckout_info_t checkouts[kCheckoutBatch];
        int count = 0;
        if (const tbs_status_t status = ob_next_ckouts(vobh, nullptr, &cursor, kCheckoutBatch, checkouts, &count);
            status != TBS_ST_OK) {
            ob_cursor_close(vobh, &cursor);
            return frame.fail(status, __LINE__);
        }
        for (int i = 0; i < count; ++i) {
            // Checkouts whose replica is 0 are left untouched.
            if (checkouts[i].ckout_replica == 0) continue;
            if (const db_status_t db_status = db_obj_set_master(frame.dbh(), checkouts[i].version, 0);
                db_status != DB_OK) {
                ob_cursor_close(vobh, &cursor);
                return frame.fail_db(db_status, __LINE__);
            }
        }
        // The master cache is flushed in each batch so that reads after the commit fetch the new
        // masters.
        map_master_cache_action(vobh, MAP_CACHE_FLUSH);
        if (const tbs_status_t status = frame.end(); status != TBS_ST_OK) {
            ob_cursor_close(vobh, &cursor);
            return status;
        }
    } while (cursor != nullptr);
    return TBS_ST_OK;
}

// Sets the lowest client feature level the VOB admits; the VOB itself must be at level 7 or more.
extern "C" tbs_status_t ob_set_min_client_flevel(vob_vob_h_t vobh, int level, int remote) {
    constexpr const char *routine = "ob_set_min_client_flevel";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    vob_read::Level frame(vobh, kModule, routine);
    if (const tbs_status_t status = frame.start_write(); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = vob_write::require_feature_level(vobh, 7, ob_w::kWordProtectvob);
        status != TBS_ST_OK) {
        return frame.fail(status, __LINE__);
    }
    int feature_level = 0;
    if (const tbs_status_t status = map_get_feature_level(vobh, &feature_level); status != TBS_ST_OK) {
        return frame.fail(status, __LINE__);
    }
    // At VOB level 7 the allowed range is 3 to 9, above 7 it is 5 to 9. Example: on a level 8 VOB,
    // asking for 4 prints the range 5 to 9 and fails.
    const int lowest = feature_level == 7 ? 3 : 5;
    if (level < lowest || level > kHighestLevel) {
        imsg_print(IMSG_ERROR, _ob_vob_msg_table_adr(), ob_w::kMsgMinClientRange, lowest, kHighestLevel);
        return frame.fail(TBS_ST_FAILED, __LINE__);
    }
    // The privilege test comes after the range check, so an out-of-range request reports its range
    // even to an unprivileged caller.
    if (const tbs_status_t status = privileged(vobh, remote); status != TBS_ST_OK) return frame.fail(status, __LINE__);
    if (const db_status_t db_status = db_vob_set_min_client_fl(frame.dbh(), level); db_status != DB_OK) {
        return frame.fail_db(db_status, __LINE__);
    }
    return frame.end();
}

// Sets the ACL enforcement level, 0 to 3, in the VOB database after the privilege test and reads
// of the local replica.
extern "C" tbs_status_t ob_set_acl_enforcement(vob_vob_h_t vobh, int level, int remote) {
    constexpr const char *routine = "ob_set_acl_enforcement";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    vob_read::Level frame(vobh, kModule, routine);
    if (const tbs_status_t status = frame.start_write(); status != TBS_ST_OK) return status;
    tbs_status_t status = privileged(vobh, remote);
    tbs_dbid_t local = 0;
    tbs_oid_t local_oid{};
    int preserve = 0;
    if (status == TBS_ST_OK) status = map_get_wk_obj(vobh, MAP_WKOBJ_LOCAL_REPLICA, &local);
    if (status == TBS_ST_OK) status = map_obj_get_oid(vobh, local, &local_oid);
    if (status == TBS_ST_OK) status = map_replica_get_fk_preserve(vobh, local, &preserve);
    if (status != TBS_ST_OK) return frame.fail(status, __LINE__);
    // The cast to unsigned turns a negative level into a huge one, so this one test rejects
    // everything outside 0 to 3.
    if (static_cast<unsigned>(level) > 3) return frame.fail(TBS_ST_FAILED, __LINE__);
    tbs_dbid_t vob_object = 0;
    if (status = ob_w::vob_object(vobh, &vob_object); status != TBS_ST_OK) return frame.fail(status, __LINE__);
    if (const db_status_t db_status =
            db_vob_set_acl_enforcement(frame.dbh(), static_cast<vob_acl_enforced_t>(level));
        db_status != DB_OK) {
        return frame.fail_db(db_status, __LINE__);
    }
    // The enforcement cache is flushed after the database write so that later checks see the new
    // level.
    map_acl_enforcement_cache_action(vobh, MAP_CACHE_FLUSH);
    if (level == 2) {
        // Clients below feature level 8 cannot honour ACLs.
        int min_client = 0;
        status = ob_get_min_client_flevel(vobh, &min_client);
        // The nested call runs its own frame with the same remote flag; a minimum already at 8 or
        // more is left as it is.
        if (status == TBS_ST_OK && min_client < 8) status = ob_set_min_client_flevel(vobh, 8, remote);
        if (status != TBS_ST_OK) return frame.fail(status, __LINE__);
    }
    return frame.end();
}

// Raises the family feature level, from a local request or, when entry is given, by replaying a
// received entry whose body supplies the level. Phases run in order: checks in a read frame,
// clearing of checkout masters when crossing level 2, activity types outside the write, then one
// logged write that makes the defaults, raises the level, records the event and appends the entry.
extern "C" tbs_status_t ob_raise_feature_level(vob_vob_h_t vobh, int level, int skip_family_check,
                                               const vob_event_info_t *event, const vob_oplog_entry_t *entry) {
    constexpr const char *routine = "ob_raise_feature_level";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    // 0x7fffffff asks for the highest level.
    if (level == 0x7fffffff) level = kHighestLevel;
    if (!map_is_local_vob(vobh)) {
        imsg_print(IMSG_ERROR, _ob_vob_msg_table_adr(), OB_MSG_NOT_LOCAL_HOST);
        return TBS_ST_FAILED;
    }
    const bool replaying = entry != nullptr;
    int type = 0;
    int old = 0;
    {
        // The checks, in a read level; a received entry is admitted first, so that one
        // already applied answers 1027 whatever its level.
        vob_write::LoggedWrite check(vobh, kModule, routine, entry);
        if (const tbs_status_t status = check.start_in(DB_AREA_MAIN, DB_INTENT_READ); status != TBS_ST_OK) {
            return status;
        }
        tbs_status_t status = map_get_vob_type(vobh, &type);
        // A replay needs level 1, is admitted, must carry a raise body, and takes its level from
        // that body in place of the argument.
        if (status == TBS_ST_OK && replaying) {
            status = vob_write::require_feature_level(vobh, 1, ob_w::kWordRaiseCurrent);
            if (status == TBS_ST_OK) status = check.admit();
            if (status == TBS_ST_OK) status = ob_w::require_code(check, VOB_OPLOG_OP_RAISE_FAMILY_FEATURE_LEVEL, __LINE__);
            if (status == TBS_ST_OK) level = static_cast<int>(check.body().body.raise_feature_level.new_flevel);
        }
        if (status == TBS_ST_OK) status = check_raise(vobh, level, skip_family_check, replaying, &old);
        if (status != TBS_ST_OK) return check.fail(status, __LINE__);
        if (status = check.end(); status != TBS_ST_OK) return status;
    }
    // Crossing from below 2 to 2 or more first clears the masters of replica checkouts, in writes
    // of their own outside the raise's.
    if (old < 2 && level >= 2) {
        if (const tbs_status_t status = ob_clear_ckouts_master(vobh); status != TBS_ST_OK) return status;
    }
    // A caller without an event record has the raise recorded as its own.
    vob_event_info_t own_event{};
    // The destructor frees own_event on every return once it holds an allocation (area nonzero);
    // an event given by the caller is never freed here.
    const struct OwnEvent {
        vob_vob_h_t vobh;
        vob_event_info_t *event;
        ~OwnEvent() {
            if (event->area != 0) event_info_free(vobh, event);
        }
    } own{vobh, &own_event};
    if (!replaying && event == nullptr) {
        if (const tbs_status_t status = event_info_get_def_or_curr(vobh, STG_AREA_HEAP, &own_event);
            status != TBS_ST_OK) {
            return status;
        }
        event = &own_event;
    }
    if (!replaying) {
        if (const tbs_status_t status = define_activity_types(vobh, type, old, level, event); status != TBS_ST_OK) {
            return status;
        }
    }
    vob_write::LoggedWrite write(vobh, kModule, routine, entry);
    if (const tbs_status_t status = write.start(); status != TBS_ST_OK) return status;
    if (replaying) {
        if (const tbs_status_t status = write.admit_sequence(); status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
        // Replayed, the event comes from the received entry.
        event = write.event();
    }
    int now = 0;
    if (const tbs_status_t status = map_get_feature_level(vobh, &now); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    // The level is read again inside the write: a change since the read-frame check means another
    // raise ran in between, and this one fails.
    if (now != old) {
        imsg_print(IMSG_ERROR, _ob_vob_msg_table_adr(), ob_w::kMsgLevelChanged);
        return write.fail(TBS_ST_FAILED, __LINE__);
    }
    // The handle carries the new level while the defaults are made; a failure puts the old
    // one back.
    map_raise_feature_level(vobh, level);
    const auto fail = [&](tbs_status_t status, int line) {
        map_raise_feature_level(vobh, old);
        return write.fail(status, line);
    };
    tbs_status_t status = TBS_ST_OK;
    // Replayed, the new objects arrive as entries of their own.
    if (!replaying) status = ob_w::define_defaults(vobh, type, old, level, event, true);
    tbs_dbid_t vob_object = 0;
    if (status == TBS_ST_OK) status = ob_w::vob_object(vobh, &vob_object);
    // ob_raise_feature_level_db opens its own frame inside this write.
    if (status == TBS_ST_OK) status = ob_raise_feature_level_db(vobh, vob_object, level);
    if (status != TBS_ST_OK) return fail(status, __LINE__);
    char comment[256] = "";
    // Only a local raise gets the comment text with the old and new levels; a replay records an
    // empty comment.
    if (!replaying) imsg_snprintf(comment, sizeof comment, _ob_vob_msg_table_adr(), ob_w::kMsgRaised, old, level);
    tbs_dbid_t event_dbid = 0;
    if (status = vob_write::record_event(vobh, vob_object, VOB_EVKIND_MODIFY_MD, kOpRaiseFamilyLevel, event, comment,
                                         &event_dbid);
        status != TBS_ST_OK) {
        return fail(status, __LINE__);
    }
    vob_oplog_data_t body{};
    body.op = VOB_OPLOG_OP_RAISE_FAMILY_FEATURE_LEVEL;
    body.body.raise_feature_level.new_flevel = static_cast<vob_feature_level_t>(level);
    if (status = write.append(body, event_dbid, level >= 2); status != TBS_ST_OK) return fail(status, __LINE__);
    // Crossing to 7 writes the VOB owner held by the handle into the database.
    if (old < 7 && level >= 7) {
        const credutl_sid_credentials_t *owner = nullptr;
        status = map_get_vob_owner(vobh, &owner);
        if (status == TBS_ST_OK) status = ob_set_vob_owner_db(vobh, owner);
        if (status != TBS_ST_OK) return fail(status, __LINE__);
    }
    // Crossing from 7 or below to 8 or more sets ACL enforcement to 1 as a local call.
    if (old <= 7 && level >= 8) {
        if (status = ob_set_acl_enforcement(vobh, 1, 0); status != TBS_ST_OK) return fail(status, __LINE__);
    }
    // A local raise, or one that does not cross from 7 or below to 8 or more, ends here with the
    // write's status.
    if (status = write.end(); status != TBS_ST_OK || !replaying || old > 7 || level < 8) return status;
    // Replayed, the raise to ACLs brings the role maps and container protections at once; the
    // public call gives the role maps itself.
    if (status = ob_verify_default_rolemap(vobh); status != TBS_ST_OK) return status;
    return ob_update_container_acls(vobh);
}

// Replay of received family feature-level raises.
VOB_REPLAY_ROW({131}, {.write = [](const vob_replay::Call &call) {
                   // The level argument 0 is never used: the replay takes the level from the
                   // entry.
                   return ob_raise_feature_level(call.vobh, 0, 0, nullptr, call.entry);
               }});
