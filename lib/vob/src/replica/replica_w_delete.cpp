// Removal of a replica from its family ("rmreplica"), the marking of a replica for deletion,
// and the end of replication when the last sibling goes.
#include <string>
#include <vector>

#include "../utl/utl_vocab.h"
#include "../write_frame.h"
#include "dbwirelib/db_replica_procs.h"
#include "dbwirelib/db_trigger_procs.h"
#include "replica_internal.h"
#include "vobstorlib/acc_ops.h"
#include "vobstorlib/event.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/ob.h"
#include "vobstorlib/ob_w.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_perm.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/oplog.h"
#include "vobstorlib/utl.h"
#include "../replay_row.h"

namespace {

using vob_replica::kWrite;

constexpr vob_op_t kOpModifyData = 3;
// The op recorded with the destroy event that replica_delete writes on the VOB object.
constexpr vob_op_t kOpRmreplica = 46;
// There are two logged layouts of a removal. replica_delete writes kRmreplicaV2 when the VOB's
// feature level is below kFeatureLevelPurge and kRmreplicaV3 otherwise. On replay, only a V3 entry
// can carry a force flag that turns into a purge.
enum : vob_oplog_op_t { kRmreplicaV2 = 2, kRmreplicaV3 = 73 };
// The layouts that check_layout accepts for a received removal, matched against the entry's op, so
// a replayed entry with an op other than 2 or 73 is refused.
constexpr vob_replica::Layout kLayouts[] = {{kRmreplicaV3, 1, "v3 rmreplica"}, {kRmreplicaV2, 0, nullptr}};
// The VOB feature level from which a purge may be asked for. Below it, replica_delete clears purge
// locally and logs the V2 layout.
constexpr int kFeatureLevelPurge = 1;
// The longest name allowed after renaming. Since ".deleted" adds 8 characters, a name of 247
// characters still fits (255) but one of 248 gives 256 and is refused unless the replica is
// purged.
constexpr std::size_t kNameMax = 255;
constexpr char kDeletedSuffix[] = ".deleted";
// Object ids fetched per ob_next_objs call by scan_masters; the array lives on the stack.
constexpr int kScanBatch = 100;
// Replica ids fetched per ob_next_objs call while replica_terminate_replication collects every
// replica.
constexpr int kReplicaBatch = 16;
// The well-known object id passed to map_get_wk_obj in replica_delete for the object that receives
// the destroy event.
constexpr int kWkVobObject = 1;

// The meta types whose objects a removed replica may not master, as far as the VOB's feature
// level has them.
constexpr vob_mtype_t kMasteredKinds[] = {1,  2,  5,  7,  10, 11, 13, 14, 15, 16, 18, 20, 24, 27, 28, 29, 30,
                                          31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44};

const imsg_msg_table_t *catalog() { return _replica_vob_msg_table_adr(); }

// Prints text only when kWrite's tag traces at level 2 or higher. Callers that format text first
// check the same level so they skip the snprintf when tracing is off.
void trace2(const char *text) {
    if (imsg_should_trace(kWrite.tag, 2)) {
        imsg_print_shared(IMSG_TRACE, kWrite.tag, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_TEXT, text);
    }
}

// The ".deleted" name does not fit: the services library's message, 1084.
tbs_status_t name_too_long() {
    imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_TOO_LONG);
    return TBS_ST_NAME_TOO_LONG;
}

// Whether some object of mtype is mastered by replica, read object by object (batches of 100).
tbs_status_t scan_masters(vob_vob_h_t vobh, vob_mtype_t mtype, tbs_dbid_t replica, bool *mastered) {
    // The cursor starts null. Each ob_next_objs call fills up to 100 ids, and the do-while ends
    // when the call leaves the cursor null or a match is found. *mastered must be false on entry,
    // since the loops test it before any object is read.
    ob_cursor_t *cursor = nullptr;
    tbs_dbid_t objects[kScanBatch];
    do {
        int count = 0;
        if (const tbs_status_t status = ob_next_objs(vobh, mtype, &cursor, kScanBatch, objects, &count);
            status != TBS_ST_OK) {
            // The cursor is closed on every error path as well as at the end, so no exit leaves it
            // open.
            ob_cursor_close(vobh, &cursor);
            return status;
        }
        for (int i = 0; i < count && !*mastered; ++i) {
            tbs_dbid_t master = 0;
            if (const tbs_status_t status = obj_get_master(vobh, objects[i], 0, &master); status != TBS_ST_OK) {
                ob_cursor_close(vobh, &cursor);
                return status;
            }
            *mastered = master == replica;
        }
    } while (cursor != nullptr && !*mastered);
    // On success, the function returns the close's status, so a failing close is reported even
    // after a complete scan.
    return ob_cursor_close(vobh, &cursor);
}

// The removal check; replaying, objects still mastered are only warned about.
tbs_status_t ok_to_delete(vob_vob_h_t vobh, tbs_dbid_t replica, bool check_objects, bool replaying) {
    constexpr const char *routine = "replica_ok_to_delete";
    vob_read::trace_called(kWrite, routine);
    vob_read::Level level(vobh, kWrite, routine);
    if (const tbs_status_t status = vob_replica::start_read(level, vobh, kWrite, routine, __LINE__, replica);
        status != TBS_ST_OK) {
        return status;
    }
    tbs_dbid_t local = 0;
    // The three steps are chained, and the first failure skips the rest. The replica must not be
    // already removed, the caller must pass the rmreplica access check, and then the local
    // replica's id is read.
    tbs_status_t status = replica_ensure_not_removed(vobh, replica);
    if (status == TBS_ST_OK) status = acc_check_rmreplica(vobh, replica);
    if (status == TBS_ST_OK) status = map_get_wk_obj(vobh, MAP_WKOBJ_LOCAL_REPLICA, &local);
    if (status != TBS_ST_OK) return level.fail(status, __LINE__);
    // A site can never remove its own replica, whatever check_objects is.
    if (replica == local) {
        imsg_print(IMSG_ERROR, catalog(), REPLICA_MSG_DELETE_LOCAL);
        return level.fail(TBS_ST_FAILED, __LINE__);
    }
    // With check_objects false, only the checks above are made; replica_ok_to_delete passes this
    // through from its int argument.
    if (!check_objects) return level.end();
    int kinds = 0;
    // kinds is the number of meta types this VOB has. kMasteredKinds is ascending, so the loop
    // stops at the first type the VOB lacks; for example, with kinds 30, types 1 through 29 are
    // checked and the loop breaks at 30.
    if (status = ob_get_num_mtypes(vobh, &kinds); status != TBS_ST_OK) return level.fail(status, __LINE__);
    // Cleared at the first DB_INCOMPATIBLE, after which the database procedure is not tried again
    // and every later type is scanned object by object.
    bool server_answers = true;
    bool mastered = false;
    for (const vob_mtype_t mtype : kMasteredKinds) {
        // The loop also ends as soon as one type has an object mastered by the replica.
        if (static_cast<int>(mtype) >= kinds || mastered) break;
        if (imsg_should_trace(kWrite.tag, 2)) {
            char text[128];
            std::snprintf(text, sizeof text, "checking mastership of objects with mtype: %s.\n",
                          utl_mtype_to_str(mtype));
            trace2(text);
        }
        if (server_answers) {
            tbs_boolean_t answer = 0;
            // One call asks the database about the whole meta type; any status other than DB_OK or
            // DB_INCOMPATIBLE fails the check.
            const db_status_t db_status = db_obj_mastered_by_replica(level.dbh(), mtype, replica, &answer);
            if (db_status == DB_OK) {
                mastered = answer != 0;
                continue;
            }
            // A server without the procedure: every object's master is read here instead.
            if (db_status != DB_INCOMPATIBLE) return level.fail_db(db_status, __LINE__);
            server_answers = false;
        }
        if (status = scan_masters(vobh, mtype, replica, &mastered); status != TBS_ST_OK) {
            return level.fail(status, __LINE__);
        }
    }
    // A local removal is refused while the replica masters anything. During replay, the removal
    // goes on after a warning.
    if (mastered && !replaying) {
        imsg_print(IMSG_ERROR, catalog(), REPLICA_MSG_STILL_MASTERS);
        return level.fail(TBS_ST_FAILED, __LINE__);
    }
    if (mastered) {
        std::string name = "unknown";
        // The warning falls back to "unknown" if the name cannot be read, overwriting anything
        // name_of may have stored.
        if (vob_replica::name_of(vobh, replica, &name) != TBS_ST_OK) name = "unknown";
        imsg_print(IMSG_WARNING, catalog(), REPLICA_MSG_STILL_MASTERS_REPLAY, name.c_str());
    }
    return level.end();
}

// Whether the local log holds anything from the replica's position on. A replica of which
// the log holds no entry has no position: nothing is left.
db_status_t entries_left(db_db_h_t dbh, tbs_dbid_t replica, bool *left) {
    *left = false;
    vob_oplog_order_t order = 0;
    // The replica's position in the local log is looked up by its id with VOB_OPLOG_ID_UNNUMBERED.
    db_status_t db_status = db_oplog_id_to_order(dbh, replica, VOB_OPLOG_ID_UNNUMBERED, &order);
    // DB_NOT_FOUND is success with *left still false, so a replica absent from the log counts as
    // having nothing left.
    if (db_status == DB_NOT_FOUND) return DB_OK;
    if (db_status != DB_OK) return db_status;
    db_oplog_entry_t entry{};
    int count = 0;
    // At most one entry is read from that order on, so count is 0 or 1. That entry is freed with
    // the same count.
    if (db_status = db_oplog_next_entries(dbh, 0, order, 1, &entry, &count); db_status != DB_OK) return db_status;
    *left = count > 0;
    db_oplog_free_entries(dbh, &entry, count);
    return DB_OK;
}

// Every entry of the local log deleted, by order, inside the caller's transaction.
tbs_status_t trim_whole_log(vob_vob_h_t vobh, bool traced) {
    vob_oplog_order_t latest = 0;
    tbs_status_t status = replica_get_latest_oplog_order(&latest, vobh);
    // TBS_ST_NOT_FOUND from the latest-order read means the log is empty, which is treated as a
    // finished trim.
    if (status == TBS_ST_NOT_FOUND) {
        if (traced) trace2("No oplog entries found to scrub prior to dereplication.\n");
        return TBS_ST_OK;
    }
    if (status != TBS_ST_OK) return status;
    char text[128];
    // traced lets replica_terminate_replication reuse this silently. Even when traced is true,
    // text is only formatted if level-2 tracing is on.
    if (traced && imsg_should_trace(kWrite.tag, 2)) {
        std::snprintf(text, sizeof text, "About to delete all existing oplogs, through order number: %lu.\n",
                      static_cast<unsigned long>(latest));
        trace2(text);
    }
    int count = 0;
    // count receives how many entries were trimmed, reported only in the trace below.
    if (status = oplog_trim_entries(vobh, 0, 0, latest, &count); status != TBS_ST_OK) return status;
    if (traced && imsg_should_trace(kWrite.tag, 2)) {
        std::snprintf(text, sizeof text, "Done deleting all (%d) existing oplogs.\n", count);
        trace2(text);
    }
    return TBS_ST_OK;
}

// The order of the newest entry, traced at level 2 after the trim before a last removal.
void trace_new_order(vob_vob_h_t vobh) {
    if (!imsg_should_trace(kWrite.tag, 2)) return;
    vob_oplog_order_t latest = 0;
    const tbs_status_t status = replica_get_latest_oplog_order(&latest, vobh);
    char text[128];
    // TBS_ST_NOT_FOUND means the trim left the log empty; latest then stays 0, so "new oplog order
    // is: 0" is traced.
    if (status == TBS_ST_OK || status == TBS_ST_NOT_FOUND) {
        std::snprintf(text, sizeof text, "new oplog order is: %lu.\n", static_cast<unsigned long>(latest));
        trace2(text);
        return;
    }
    // Any other failure only prints a warning, because this function returns nothing and the
    // removal goes on.
    imsg_print(IMSG_WARNING, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CALL_FAILED, "get current oplog order number",
               imsg_strerror(status));
}

}  // namespace

extern "C" {

tbs_status_t replica_ok_to_delete(vob_vob_h_t vobh, tbs_dbid_t replica, int check_objects) {
    // The replaying state of the VOB decides whether objects still mastered by the replica fail
    // the check or only draw a warning.
    return ok_to_delete(vobh, replica, check_objects != 0, map_is_replaying(vobh) != 0);
}

tbs_status_t replica_get_latest_oplog_order(vob_oplog_order_t *order, vob_vob_h_t vobh) {
    constexpr const char *routine = "replica_get_latest_oplog_order";
    vob_read::trace_called(kWrite, routine);
    // A null order pointer is rejected before any level is opened.
    if (order == nullptr) return vob_read::invalid_arg(kWrite, routine, __LINE__);
    vob_read::Level level(vobh, kWrite, routine);
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    oplog_cursor_t *cursor = nullptr;
    vob_oplog_entry_t entry{};
    vob_event_legacy_info_t event{};
    int count = 0;
    // At most one entry is read. With count 1, *order takes that entry's order; with count 0,
    // *order is left unchanged and TBS_ST_NOT_FOUND is returned.
    tbs_status_t status = oplog_next_entries(vobh, 1, 0, 0, 0, nullptr, 1, 1, 1, &event, &cursor, &entry, &count);
    if (status == TBS_ST_OK && count == 1) *order = entry.order;
    if (status == TBS_ST_OK) oplog_free_entries(vobh, cursor, count, &entry);
    // Entries are freed only when the read succeeded, but the cursor is closed on every path.
    oplog_close_cursor(vobh, &cursor);
    if (status != TBS_ST_OK) return level.fail(status, __LINE__);
    return count == 1 ? level.end() : level.not_found();
}

tbs_status_t replica_delete(vob_vob_h_t vobh, tbs_dbid_t replica, const vob_event_info_t *event,
                            const vob_oplog_entry_t *entry, int log, int purge) {
    constexpr const char *routine = "replica_delete";
    vob_read::trace_called(kWrite, routine);
    // At least one of event or entry is required. The replay row passes only the entry, and a
    // local caller passes the event.
    if (vobh == nullptr || (entry == nullptr && event == nullptr)) {
        return vob_read::invalid_arg(kWrite, routine, __LINE__);
    }
    // Everything, the trim of the whole log before the last sibling goes included, happens in
    // this one write level: a refusal at any step leaves the VOB as it was.
    vob_write::LoggedWrite write(vobh, kWrite, routine, entry);
    if (const tbs_status_t status = write.start(); status != TBS_ST_OK) return status;
    int vob_level = 0;
    tbs_status_t status = map_get_feature_level(vobh, &vob_level);
    // When replaying, the caller's replica, purge, event and log are all replaced from the
    // received entry; log is forced to 1 so the entry is re-logged here.
    if (status == TBS_ST_OK && write.replaying()) {
        status = vob_replica::check_layout(vobh, kLayouts, entry->op);
        if (status == TBS_ST_OK) status = write.admit();
        if (status == TBS_ST_OK) status = write.dbid_of(write.body().body.rmreplica.replica_oid, &replica);
        if (status == TBS_ST_OK) {
            // Only a V3 entry with force set purges, so a replayed V2 entry always ends in a
            // rename.
            purge = entry->op == kRmreplicaV3 && write.body().body.rmreplica.force;
            event = write.event();
            log = 1;
        }
    } else if (vob_level < kFeatureLevelPurge) {
        // Locally, below kFeatureLevelPurge, a requested purge is dropped and the rename path is
        // taken.
        purge = 0;
    }
    if (status == TBS_ST_OK) status = map_all_cache_action(vobh, MAP_CACHE_FLUSH, 0);
    if (status == TBS_ST_OK) status = ok_to_delete(vobh, replica, true, write.replaying());
    std::string name;
    if (status == TBS_ST_OK) status = vob_replica::name_of(vobh, replica, &name);
    const std::string renamed = name + kDeletedSuffix;
    // The length is checked early only when no purge is asked. A purge can still end in a rename,
    // which is checked again further down.
    if (status == TBS_ST_OK && purge == 0 && renamed.size() > kNameMax) status = name_too_long();
    int last_sibling = 0;
    // Asked only locally, so a replay never trims here. When the call reports a nonzero
    // last_sibling, the whole log is trimmed before anything else is written.
    if (status == TBS_ST_OK && !write.replaying()) status = replica_disable_is_allowed(vobh, replica, &last_sibling);
    if (status == TBS_ST_OK && last_sibling != 0) {
        status = trim_whole_log(vobh, true);
        if (status == TBS_ST_OK) trace_new_order(vobh);
    }
    // Every check and the trim come before this point; the first failure fails the whole write
    // level.
    if (status != TBS_ST_OK) return write.fail(status, __LINE__);

    char comment[512] = "";
    // Only a local removal carries the destroyed-replica comment; a replayed one records an empty
    // comment.
    if (!write.replaying()) imsg_snprintf(comment, sizeof comment, catalog(), REPLICA_MSG_DESTROYED, name.c_str());
    tbs_dbid_t vob_object = 0;
    tbs_dbid_t event_dbid = 0;
    status = map_get_wk_obj(vobh, kWkVobObject, &vob_object);
    if (status == TBS_ST_OK) {
        status = vob_write::record_event(vobh, vob_object, VOB_EVKIND_DESTROY_SUBOBJ, kOpRmreplica, event, comment,
                                         &event_dbid);
    }
    int replicated = 0;
    if (status == TBS_ST_OK) status = map_is_replicated(vobh, &replicated);
    vob_oplog_data_t body{};
    // The body is filled only for a local removal that asks to log in a replicated VOB. Replay
    // appends the received body instead.
    if (status == TBS_ST_OK && log != 0 && replicated != 0 && !write.replaying()) {
        body.op = vob_level < kFeatureLevelPurge ? kRmreplicaV2 : kRmreplicaV3;
        body.body.rmreplica.force = purge != 0;
        status = map_obj_get_oid(vobh, replica, &body.body.rmreplica.replica_oid);
    }
    // The removed flag is set before the rename or delete. ok_to_delete then refuses a second
    // removal, and replica_terminate_replication requires this flag on every replica but the local
    // one.
    if (status == TBS_ST_OK) status = obj_set_flag(vobh, replica, OBJ_FLAG_REPLICA_REMOVED, 1);
    if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    bool left = false;
    if (const db_status_t db_status = entries_left(write.dbh(), replica, &left); db_status != DB_OK) {
        return write.fail_db(db_status, __LINE__);
    }
    // The object is deleted only if purge is asked and the log holds nothing from the replica's
    // position on. Otherwise it is renamed, for example a purge with entries left and a
    // 250-character name fails here as too long.
    if (!left && purge != 0) {
        status = obj_delete(vobh, replica, event);
    } else if (renamed.size() > kNameMax) {
        status = name_too_long();
    } else {
        status = obj_set_name(vobh, replica, renamed.c_str(), 0, event, nullptr, 0, 0, 0, 0, nullptr);
    }
    // With log 0, nothing is appended. Replaying re-appends the received body; otherwise the body
    // built above is appended with the destroy event's id.
    if (status == TBS_ST_OK && log != 0) status = write.append(write.replaying() ? write.body() : body, event_dbid);
    int alone = 0;
    // Asked again with replica 0 after the removal; a nonzero answer ends replication for the
    // whole VOB inside this same write level.
    if (status == TBS_ST_OK) status = replica_disable_is_allowed(vobh, 0, &alone);
    if (status == TBS_ST_OK && alone != 0) status = replica_terminate_replication(vobh, event);
    // The name cache is flushed last, since the replica's name changed or the replica is gone.
    if (status == TBS_ST_OK) status = map_name_cache_action(vobh, MAP_CACHE_FLUSH);
    if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    return write.end();
}

tbs_status_t replica_terminate_replication(vob_vob_h_t vobh, const vob_event_info_t *event) {
    constexpr const char *routine = "replica_terminate_replication";
    vob_read::trace_called(kWrite, routine);
    vob_read::Level level(vobh, kWrite, routine);
    // When called from replica_delete, this level is opened inside that caller's write level.
    if (const tbs_status_t status = level.start_write(); status != TBS_ST_OK) return status;
    // By order, every entry whatever its time: the log id starts again at 0, so no entry may
    // survive to clash with the new ones.
    if (const tbs_status_t status = trim_whole_log(vobh, false); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    // The log id is reset only after the trim, so no remaining entry carries an id from before the
    // reset.
    if (const db_status_t db_status = db_oplog_reset_oplog_id(level.dbh(), 0); db_status != DB_OK) {
        return level.fail_db(db_status, __LINE__);
    }
    tbs_dbid_t local = 0;
    if (const tbs_status_t status = map_get_wk_obj(vobh, MAP_WKOBJ_LOCAL_REPLICA, &local); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    // The replicas are all read before the first one goes.
    std::vector<tbs_dbid_t> replicas;
    ob_cursor_t *cursor = nullptr;
    do {
        tbs_dbid_t batch[kReplicaBatch];
        int count = 0;
        if (const tbs_status_t status = ob_next_objs(vobh, VOB_MTYPE_REPLICA, &cursor, kReplicaBatch, batch, &count);
            status != TBS_ST_OK) {
            ob_cursor_close(vobh, &cursor);
            return level.fail(status, __LINE__);
        }
        // Each batch is appended to the vector; the cursor is closed on error, and the loop ends
        // when ob_next_objs leaves the cursor null.
        replicas.insert(replicas.end(), batch, batch + count);
    } while (cursor != nullptr);
    for (const tbs_dbid_t replica : replicas) {
        // The local replica is kept. Any other replica without the removed flag is an internal
        // error, and the level fails with no further deletions.
        if (replica == local) continue;
        int deleted = 0;
        tbs_status_t status = obj_get_flag(vobh, replica, OBJ_FLAG_REPLICA_REMOVED, &deleted);
        if (status == TBS_ST_OK && deleted == 0) status = vob_read::internal_error(kWrite, __LINE__);
        if (status == TBS_ST_OK) status = obj_delete(vobh, replica, event);
        if (status != TBS_ST_OK) return level.fail(status, __LINE__);
    }
    // Replication is switched off for the VOB only after every other replica is deleted.
    if (const tbs_status_t status = ob_set_replication(vobh, 0); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    return level.end();
}

tbs_status_t replica_mark_for_delete(vob_vob_h_t vobh, tbs_dbid_t replica) {
    constexpr const char *routine = "replica_mark_for_delete";
    vob_read::trace_called(kWrite, routine);
    vob_read::Level level(vobh, kWrite, routine);
    if (const tbs_status_t status = vob_replica::start_write(level, vobh, routine, __LINE__, replica, true);
        status != TBS_ST_OK) {
        return status;
    }
    tbs_dbid_t local = 0;
    tbs_dbid_t master = 0;
    tbs_status_t status = map_get_wk_obj(vobh, MAP_WKOBJ_LOCAL_REPLICA, &local);
    if (status == TBS_ST_OK) status = obj_get_master(vobh, replica, 0, &master);
    if (status != TBS_ST_OK) return level.fail(status, __LINE__);
    // Marking is allowed only when the replica is mastered by the local replica or by itself.
    if (master != local && master != replica) {
        imsg_print(IMSG_ERROR, catalog(), REPLICA_MSG_NOT_MASTERED_HERE);
        return level.fail(TBS_ST_FAILED, __LINE__);
    }
    std::string name;
    // This is the delete-mark flag, distinct from the removed flag that replica_delete sets.
    status = obj_set_flag(vobh, replica, OBJ_FLAG_REPLICA_DELETE, 1);
    if (status == TBS_ST_OK) status = vob_replica::name_of(vobh, replica, &name);
    if (status != TBS_ST_OK) return level.fail(status, __LINE__);
    char comment[512];
    imsg_snprintf(comment, sizeof comment, catalog(), REPLICA_MSG_MARKED_FOR_DELETE, name.c_str());
    vob_event_info_t event{};
    // The current user's event is built on the heap and freed right after the event is added,
    // whatever that call returns.
    if (status = event_info_get_curr(vobh, STG_AREA_HEAP, &event); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    status = obj_add_event_com(vobh, replica, VOB_EVKIND_MODIFY, kOpModifyData, 0, &event, comment,
                               EVENT_COMMENT_INSERT, nullptr);
    event_info_free(vobh, &event);
    if (status != TBS_ST_OK) return level.fail(status, __LINE__);
    return level.end();
}

}  // extern "C"

// Replay of received entries by the writes above.
VOB_REPLAY_ROW({2, 73}, {.write = [](const vob_replay::Call &call) {
                   // Received entries of ops 2 and 73 go through replica_delete with replica 0, no
                   // event, log 1 and purge 0; replica_delete then takes all of them from the
                   // entry.
                   return replica_delete(call.vobh, 0, nullptr, call.entry, 1, 0);
               }});
