// Reads of replica objects: their state flags, whether another replica is still alive, the
// export rows and their times, the feature level, and the replicas and latest version a
// checkout of a branch needs.
#include "../ob/ob_cursor_internal.h"
#include "../ob/ob_next_internal.h"
#include "dbwirelib/db_replica_procs.h"
#include "dbwirelib/db_version_procs.h"
#include "replica_internal.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/ob_cursor.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_perm.h"
#include "vobstorlib/oplog.h"
#include "vobstorlib/replica.h"

namespace {

using vob_replica::check_replica;
using vob_replica::kRead;

// How many replica dbids each cursor step fetches in replica_disable_is_allowed; the same constant
// sizes the batch array through the ob_cursor_search template argument and caps ob_next_objs, so
// both uses must stay equal.
constexpr int kReplicaBatch = 16;

// One bit of the replica's flag word, 1 or 0, in a read level; *on 0 on failure.
tbs_status_t read_flag(vob_vob_h_t vobh, const char *routine, tbs_dbid_t replica, vob_object_flags_t bit, int *on) {
    // This check runs before any level exists, so its failure is returned with nothing to end.
    if (const tbs_status_t status = vob_read::enter(kRead, routine, __LINE__, on); status != TBS_ST_OK) return status;
    vob_read::Level level(vobh, kRead, routine);
    if (const tbs_status_t status = vob_replica::start_read(level, vobh, kRead, routine, __LINE__, replica);
        status != TBS_ST_OK) {
        return status;
    }
    int value = 0;
    // Once the level is open, every failure leaves through level.fail so that the level is ended
    // with the status and the line.
    if (const tbs_status_t status = obj_get_flag(vobh, replica, bit, &value); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    // The flag value reaches the caller only through end_with, as the level ends.
    return level.end_with(on, value);
}

}  // namespace

extern "C" {

// The three wrappers below differ only in the routine name used for tracing and the flag bit; each
// hands its output pointer straight to read_flag.
tbs_status_t replica_is_awaiting_recovery(vob_vob_h_t vobh, tbs_dbid_t replica, int *awaiting) {
    return read_flag(vobh, "replica_is_awaiting_recovery", replica, OBJ_FLAG_REPLICA_RECOVERY, awaiting);
}

tbs_status_t replica_is_deleted(vob_vob_h_t vobh, tbs_dbid_t replica, int *deleted) {
    return read_flag(vobh, "replica_is_deleted", replica, OBJ_FLAG_REPLICA_REMOVED, deleted);
}

tbs_status_t replica_delete_is_inprogress(vob_vob_h_t vobh, tbs_dbid_t replica, int *in_progress) {
    return read_flag(vobh, "replica_delete_is_inprogress", replica, OBJ_FLAG_REPLICA_DELETE, in_progress);
}

// The result is the inverse of the NOT_IP_CONNECTED bit. A flag of 0 gives 1, a flag of 1 gives 0,
// and any failed read gives 0 whatever disconnected holds. A null connected is allowed because
// read_flag writes only to the local.
tbs_status_t replica_is_connected(vob_vob_h_t vobh, tbs_dbid_t replica, int *connected) {
    int disconnected = 0;
    const tbs_status_t status =
        read_flag(vobh, "replica_is_connected", replica, OBJ_FLAG_REPLICA_NOT_IP_CONNECTED, &disconnected);
    if (connected != nullptr) *connected = status == TBS_ST_OK && disconnected == 0 ? 1 : 0;
    return status;
}

// allowed is 1 only when no replica other than the local one and ignored is left unremoved.
// Example: replicas L (local), A (removed) and B, with ignored = B, give alive false and so
// allowed 1. This routine opens no read level, so each failure is returned directly.
tbs_status_t replica_disable_is_allowed(vob_vob_h_t vobh, tbs_dbid_t ignored, int *allowed) {
    constexpr const char *routine = "replica_disable_is_allowed";
    if (const tbs_status_t status = vob_read::enter(kRead, routine, __LINE__, allowed); status != TBS_ST_OK) {
        return status;
    }
    tbs_dbid_t local = 0;
    if (const tbs_status_t status = map_get_wk_obj(vobh, MAP_WKOBJ_LOCAL_REPLICA, &local); status != TBS_ST_OK) {
        return status;
    }
    bool alive = false;
    const tbs_status_t status = ob_cursor_search<tbs_dbid_t, kReplicaBatch>(
        vobh,
        [&](ob_cursor_t **cursor, tbs_dbid_t *batch, int *count) {
            // The batch array and its count come from the search; each step pulls up to
            // kReplicaBatch replica objects through the cursor.
            return ob_next_objs(vobh, VOB_MTYPE_REPLICA, cursor, kReplicaBatch, batch, count);
        },
        [&](tbs_dbid_t replica, bool *found) -> tbs_status_t {
            // The local replica and the ignored one are passed over without reading their flags,
            // so they never count as alive.
            if (replica == local || replica == ignored) return TBS_ST_OK;
            int deleted = 0;
            // A replica counts as alive when its REMOVED bit reads 0. A failed flag read leaves
            // found false and is returned to the search.
            const tbs_status_t read = obj_get_flag(vobh, replica, OBJ_FLAG_REPLICA_REMOVED, &deleted);
            *found = read == TBS_ST_OK && deleted == 0;
            return read;
        },
        &alive);
    if (status != TBS_ST_OK) return status;
    *allowed = alive ? 0 : 1;
    return TBS_ST_OK;
}

// The outputs are cleared before the level opens, so every failure leaves them null and 0. The
// caller owns the row only after TBS_ST_OK and releases it with replica_free_export_row.
tbs_status_t replica_get_export_row(vob_vob_h_t vobh, tbs_dbid_t replica, int64_t export_time,
                                    vob_epoch_row_entry_t **entries, int *count) {
    constexpr const char *routine = "replica_get_export_row";
    vob_read::trace_called(kRead, routine);
    if (const tbs_status_t status = vob_read::check_outputs(kRead, routine, __LINE__, entries, count);
        status != TBS_ST_OK) {
        return status;
    }
    *entries = nullptr;
    *count = 0;
    vob_read::Level level(vobh, kRead, routine);
    if (const tbs_status_t status = vob_replica::start_read(level, vobh, kRead, routine, __LINE__, replica);
        status != TBS_ST_OK) {
        return status;
    }
    vob_epoch_row_entry_t *row = nullptr;
    int row_count = 0;
    if (const db_status_t db_status = db_replica_get_exprt_row(level.dbh(), replica, export_time, &row, &row_count);
        db_status != DB_OK) {
        return level.fail_db(db_status, __LINE__);
    }
    // If ending the level fails, the row already read is freed here rather than handed out.
    if (const tbs_status_t status = level.end(); status != TBS_ST_OK) {
        // The level has already ended, so the row is freed with a null handle.
        db_replica_free_export_row(nullptr, row, row_count);
        return status;
    }
    *entries = row;
    *count = row_count;
    return TBS_ST_OK;
}

// The status of map_get_dbh is not checked, and the routine returns TBS_ST_OK in every case.
tbs_status_t replica_free_export_row(vob_vob_h_t vobh, tbs_dbid_t, vob_epoch_row_entry_t *entries, int count) {
    db_db_h_t dbh = nullptr;
    map_get_dbh(vobh, 0, 0, &dbh);
    db_replica_free_export_row(dbh, entries, count);
    return TBS_ST_OK;
}

tbs_status_t replica_next_export_times(vob_vob_h_t vobh, tbs_dbid_t replica, ob_cursor_t **cursor, int max,
                                       int64_t *times, int *count) {
    constexpr const char *routine = "replica_next_export_times";
    vob_read::trace_called(kRead, routine);
    if (const tbs_status_t status = vob_read::check_outputs(kRead, routine, __LINE__, cursor, times, count);
        status != TBS_ST_OK) {
        return status;
    }
    // ob_batch_step drives the cursor; the callback only fills times and reports how many were
    // served.
    return ob_batch_step(vobh, routine, DB_AREA_MAIN, cursor, count, [&](db_db_h_t token, db_rcursor_h_t *server) {
        // The replica check sits inside the callback, so it is repeated on every step and not only
        // on the first call.
        if (const tbs_status_t status = check_replica(vobh, kRead, routine, __LINE__, replica); status != TBS_ST_OK) {
            return ObBatch::failure(status, __LINE__);
        }
        int served = 0;
        // At most max times are read per step, into the caller's times array.
        if (const db_status_t db_status = db_replica_next_exprt_times(token, replica, server, max, times, &served);
            db_status != DB_OK) {
            return ObBatch::db_failure(db_status, __LINE__);
        }
        ObBatch batch;
        batch.served = served;
        return batch;
    });
}

tbs_status_t replica_get_feature_level(vob_vob_h_t vobh, tbs_dbid_t replica, int *feature_level) {
    constexpr const char *routine = "replica_get_feature_level";
    if (const tbs_status_t status = vob_read::enter(kRead, routine, __LINE__, feature_level); status != TBS_ST_OK) {
        return status;
    }
    vob_read::Level level(vobh, kRead, routine);
    if (const tbs_status_t status = vob_replica::start_read(level, vobh, kRead, routine, __LINE__, replica);
        status != TBS_ST_OK) {
        return status;
    }
    vob_feature_level_t recorded = 0;
    const db_status_t db_status = db_replica_get_feature_level(level.dbh(), replica, &recorded);
    // A replica with no recorded feature level succeeds with -1 rather than failing.
    if (db_status == DB_NOT_FOUND) return level.end_with(feature_level, -1);
    if (db_status != DB_OK) return level.fail_db(db_status, __LINE__);
    return level.end_with(feature_level, recorded);
}

// local, master and latest are in/out. Each is looked up only when the caller passes 0, and a
// nonzero value is kept as given. latest is looked up only when want_latest is nonzero. Example:
// local 5, master 0 and want_latest 0 look up only master and leave latest untouched. The outputs
// are not cleared, so a failure can leave some of them filled.
tbs_status_t replica_get_rep_and_latest_ver_info(vob_vob_h_t vobh, int want_latest, tbs_dbid_t branch,
                                                 tbs_dbid_t *local, tbs_dbid_t *master, tbs_dbid_t *latest) {
    constexpr const char *routine = "replica_get_rep_and_latest_ver_info";
    vob_read::trace_called(kRead, routine);
    if (const tbs_status_t status = vob_read::check_outputs(kRead, routine, __LINE__, local, master, latest);
        status != TBS_ST_OK) {
        return status;
    }
    vob_read::Level level(vobh, kRead, routine);
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    // local falls back to the VOB's well-known local replica.
    if (*local == 0) {
        if (const tbs_status_t status = map_get_wk_obj(vobh, MAP_WKOBJ_LOCAL_REPLICA, local); status != TBS_ST_OK) {
            return level.fail(status, __LINE__);
        }
    }
    if (*master == 0) {
        // master is the master of branch.
        if (const tbs_status_t status = obj_get_master(vobh, branch, 0, master); status != TBS_ST_OK) {
            return level.fail(status, __LINE__);
        }
    }
    if (want_latest != 0 && *latest == 0) {
        db_dbid_t version = 0;
        tbs_boolean_t flag = 0;
        // flag is read but not used here; only the version id is kept.
        if (const db_status_t db_status = db_branch_get_latest_ver(level.dbh(), branch, nullptr, &version, &flag);
            db_status != DB_OK) {
            return level.fail_db(db_status, __LINE__);
        }
        *latest = version;
    }
    return level.end();
}

// Widens each epoch row entry with the op_time of the oplog entry it names. Entries whose oplog_id
// is 0, or whose id has no order in the log, keep op_time 0. Any other failure frees everything
// and returns with the outputs left null and 0.
tbs_status_t replica_get_wide_epoch_row(vob_vob_h_t vobh, tbs_dbid_t replica, stg_area_t area,
                                        vob_wide_epoch_row_entry_t **entries, int *count) {
    constexpr const char *routine = "replica_get_wide_epoch_row";
    vob_read::trace_called(kRead, routine);
    if (const tbs_status_t status = vob_read::check_outputs(kRead, routine, __LINE__, entries, count);
        status != TBS_ST_OK) {
        return status;
    }
    *entries = nullptr;
    *count = 0;
    vob_epoch_row_entry_t *row = nullptr;
    int row_count = 0;
    // The narrow row is always taken from the heap, whatever area is, because it is a temporary
    // freed below.
    if (const tbs_status_t status = replica_get_epoch_row(vobh, replica, STG_AREA_HEAP, &row, &row_count);
        status != TBS_ST_OK) {
        return status;
    }
    vob_wide_epoch_row_entry_t *wide = nullptr;
    tbs_status_t status = TBS_ST_OK;
    // An empty row allocates nothing and succeeds with a null array and a count of 0.
    if (row_count > 0) {
        wide = static_cast<vob_wide_epoch_row_entry_t *>(
            stg_alloc(area, sizeof(vob_wide_epoch_row_entry_t) * static_cast<size_t>(row_count)));
        if (wide == nullptr) status = TBS_ST_NO_MEMORY;
    }
    for (int i = 0; i < row_count && status == TBS_ST_OK; ++i) {
        // Each wide entry starts with op_time 0 and copies the id and the replica, so every skip
        // below still leaves a filled entry.
        wide[i] = vob_wide_epoch_row_entry_t{0, row[i].oplog_id, row[i].replica_dbid};
        if (row[i].oplog_id == 0) continue;
        vob_oplog_order_t order = 0;
        status = oplog_id_to_order(vobh, row[i].replica_dbid, row[i].oplog_id, &order);
        // An id not found in the log is not an error; the entry keeps op_time 0 and the loop goes
        // on.
        if (status == TBS_ST_NOT_FOUND) {
            status = TBS_ST_OK;
            continue;
        }
        if (status != TBS_ST_OK) break;
        // Exactly that entry: from its order to its order, the first one only.
        oplog_cursor_t *cursor = nullptr;
        vob_oplog_entry_t entry{};
        int got = 0;
        status = oplog_next_entries(vobh, 0, order, order, 0, nullptr, 1, 1, 1, nullptr, &cursor, &entry, &got);
        // op_time is copied only when exactly one entry came back. A failed read ends the loop
        // through the loop condition.
        if (status == TBS_ST_OK && got == 1) wide[i].op_time = entry.op_time;
        // The entry and the cursor are released after every read, whatever its outcome.
        oplog_free_entries(vobh, cursor, got, &entry);
        oplog_close_cursor(vobh, &cursor);
    }
    // The heap row is freed on every path that reaches the loop.
    replica_free_epoch_row(vobh, replica, row, row_count);
    if (status != TBS_ST_OK) {
        // On failure the wide array is released here only when it came from the heap.
        if (area == STG_AREA_HEAP) stg_free(wide);
        return status;
    }
    *entries = wide;
    *count = row_count;
    return TBS_ST_OK;
}

// Pairs with replica_get_wide_epoch_row; the handle, the replica and the count are not used.
tbs_status_t replica_free_wide_epoch_row(vob_vob_h_t, tbs_dbid_t, vob_wide_epoch_row_entry_t *entries, int) {
    stg_free(entries);
    return TBS_ST_OK;
}

}  // extern "C"
