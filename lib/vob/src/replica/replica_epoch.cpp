// One entry of an epoch row: its read, its writes, and the test that refuses work on a
// deleted replica.
#include <cstdio>

#include "dbwirelib/db_replica.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/ob.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/replica.h"
#include "replica_internal.h"

namespace {

using vob_replica::check_replica;
// Reads trace and report under the read module and writes under the write module; these aliases
// keep the two apart in this file.
constexpr const vob_read::Module &kReadModule = vob_replica::kRead;
constexpr const vob_read::Module &kWriteModule = vob_replica::kWrite;

// The entry for column in the stored row of row_replica; false when there is none.
db_status_t find_in_row(db_db_h_t dbh, tbs_dbid_t row_replica, tbs_dbid_t column, vob_epoch_row_entry_t *entry,
                        bool *found) {
    *found = false;
    vob_epoch_row_entry_t *entries = nullptr;
    int count = 0;
    const db_status_t db_status = db_replica_get_epoch_row(dbh, row_replica, &entries, &count);
    if (db_status != DB_OK) return db_status;
    for (int i = 0; i < count; ++i) {
        if (entries[i].replica_dbid == column) {  // the last match wins
            *entry = entries[i];
            *found = true;
        }
    }
    // The fetched row is freed on the success path once the matching entry has been copied out.
    db_replica_free_epoch_row(dbh, entries, count);
    return DB_OK;
}

}  // namespace

extern "C" {

// There are three cases. If row and column are both the local replica, the entry is the local
// log's current id, not a stored one. If row equals column on another replica, the local replica's
// row is read at that column. Otherwise row's own row is read. Example: local 3, row 7 and column
// 7 read column 7 of row 3. A missing column ends as not found.
tbs_status_t replica_get_epoch_row_entry(vob_vob_h_t vobh, tbs_dbid_t row, tbs_dbid_t column,
                                         vob_epoch_row_entry_t *entry) {
    constexpr const char *routine = "replica_get_epoch_row_entry";
    if (const tbs_status_t status = vob_read::enter(kReadModule, routine, __LINE__, entry); status != TBS_ST_OK) {
        return status;
    }
    vob_read::Level level(vobh, kReadModule, routine);
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    // Both replicas are checked before any lookup, so a bad column fails even when row is valid.
    for (const tbs_dbid_t replica : {row, column}) {
        if (const tbs_status_t status = check_replica(vobh, kReadModule, routine, __LINE__, replica);
            status != TBS_ST_OK) {
            return level.fail(status, __LINE__);
        }
    }
    tbs_dbid_t local = 0;
    if (const tbs_status_t status = map_get_wk_obj(vobh, MAP_WKOBJ_LOCAL_REPLICA, &local); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    if (row == column && row == local) {
        vob_oplog_id_t current = 0;
        if (const db_status_t db_status = db_oplog_get_info(level.dbh(), &current); db_status != DB_OK) {
            return level.fail_db(db_status, __LINE__);
        }
        // The local column's entry is built from the local id and the log's current oplog id.
        return level.end_with(entry, vob_epoch_row_entry_t{local, current});
    }
    // Another replica's own column is not stored: what the local replica holds of its log.
    const tbs_dbid_t row_read = row == column ? local : row;
    vob_epoch_row_entry_t found_entry{};
    bool found = false;
    if (const db_status_t db_status = find_in_row(level.dbh(), row_read, column, &found_entry, &found);
        db_status != DB_OK) {
        return level.fail_db(db_status, __LINE__);
    }
    if (!found) return level.not_found();
    return level.end_with(entry, found_entry);
}

// A replica that is not removed passes. A removed one fails with an error unless the VOB is
// replaying. While replaying, it passes with a warning only if the VOB object allows import from a
// ghost; otherwise it fails with an error naming the replica.
tbs_status_t replica_ensure_not_removed(vob_vob_h_t vobh, tbs_dbid_t replica) {
    int removed = 0;
    if (const tbs_status_t status = obj_get_flag(vobh, replica, OBJ_FLAG_REPLICA_REMOVED, &removed);
        status != TBS_ST_OK) {
        return status;
    }
    if (removed == 0) return TBS_ST_OK;
    if (!map_is_replaying(vobh)) {
        imsg_print(IMSG_ERROR, _replica_vob_msg_table_adr(), REPLICA_MSG_DELETED);
        return TBS_ST_FAILED;
    }
    tbs_dbid_t vob_object = 0;
    int import_allowed = 0;
    tbs_status_t status = map_get_wk_obj(vobh, MAP_WKOBJ_VOB, &vob_object);
    if (status == TBS_ST_OK) status = obj_get_flag(vobh, vob_object, OBJ_FLAG_ALLOW_IMPORT_FROM_GHOST, &import_allowed);
    if (status != TBS_ST_OK) return status;
    char name[256];
    // A failed name lookup is not fatal: the message names the replica "unknown".
    if (map_obj_get_name(vobh, replica, sizeof name, name) != TBS_ST_OK) {
        std::snprintf(name, sizeof name, "%s", "unknown");
    }
    if (import_allowed != 0) {
        imsg_print(IMSG_WARNING, _replica_vob_msg_table_adr(), REPLICA_MSG_REPLAY_FROM_DELETED, name);
        return TBS_ST_OK;
    }
    imsg_print(IMSG_ERROR, _replica_vob_msg_table_adr(), REPLICA_MSG_IMPORT_FROM_DELETED, name);
    return TBS_ST_FAILED;
}

// allow_removed nonzero skips the removed-replica test in start_write. The local replica's own
// column is never stored as a row entry: it resets the local log's oplog id. Any other entry is
// stored in row's row.
tbs_status_t replica_set_epoch_row_entry(vob_vob_h_t vobh, tbs_dbid_t row, const vob_epoch_row_entry_t *entry,
                                         int allow_removed) {
    constexpr const char *routine = "replica_set_epoch_row_entry";
    vob_read::trace_called(kWriteModule, routine);
    if (const tbs_status_t status = vob_read::check_outputs(kWriteModule, routine, __LINE__, entry);
        status != TBS_ST_OK) {
        return status;
    }
    vob_read::Level level(vobh, kWriteModule, routine);
    if (const tbs_status_t status = vob_replica::start_write(level, vobh, routine, __LINE__, row, allow_removed != 0);
        status != TBS_ST_OK) {
        return status;
    }
    tbs_dbid_t local = 0;
    if (const tbs_status_t status = map_get_wk_obj(vobh, MAP_WKOBJ_LOCAL_REPLICA, &local); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    db_status_t db_status = DB_OK;
    if (entry->replica_dbid == row && row == local) {
        // The local log's own position moves only while the replica is being recovered.
        int awaiting = 0;
        // Without the recovery flag the write is refused with a hint message, and nothing is
        // changed.
        if (const tbs_status_t status = replica_is_awaiting_recovery(vobh, local, &awaiting); status != TBS_ST_OK) {
            return level.fail(status, __LINE__);
        }
        if (awaiting == 0) {
            imsg_print(IMSG_ERROR, _replica_vob_msg_table_adr(), REPLICA_MSG_RESTORE_HINT);
            return level.fail(TBS_ST_FAILED, __LINE__);
        }
        db_status = db_oplog_reset_oplog_id(level.dbh(), entry->oplog_id);
    } else {
        db_status = db_replica_set_epoch_row_entry(level.dbh(), row, entry);
        // An entry for row's own column is mirrored into the local replica's row, which is where
        // replica_get_epoch_row_entry reads another replica's own column. Example: local 3, row 7
        // and entry replica 7 store it in both row 7 and row 3.
        if (db_status == DB_OK && entry->replica_dbid == row) {
            db_status = db_replica_set_epoch_row_entry(level.dbh(), local, entry);
        }
    }
    if (db_status != DB_OK) return level.fail_db(db_status, __LINE__);
    return level.end();
}

// Unlike replica_set_epoch_row_entry, this writes only to row's row without mirroring into the
// local row, never allows a removed replica, and rejects the local log's own column as an invalid
// argument.
tbs_status_t replica_restore_epoch_row_entry(vob_vob_h_t vobh, tbs_dbid_t row, const vob_epoch_row_entry_t *entry) {
    constexpr const char *routine = "replica_restore_epoch_row_entry";
    vob_read::trace_called(kWriteModule, routine);
    if (const tbs_status_t status = vob_read::check_outputs(kWriteModule, routine, __LINE__, entry);
        status != TBS_ST_OK) {
        return status;
    }
    vob_read::Level level(vobh, kWriteModule, routine);
    if (const tbs_status_t status = vob_replica::start_write(level, vobh, routine, __LINE__, row, false);
        status != TBS_ST_OK) {
        return status;
    }
    tbs_dbid_t local = 0;
    if (const tbs_status_t status = map_get_wk_obj(vobh, MAP_WKOBJ_LOCAL_REPLICA, &local); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    // The local log's own position is never restored as a row entry.
    if (entry->replica_dbid == row && row == local) {
        return level.fail(vob_read::invalid_arg(kWriteModule, routine, __LINE__, TBS_ST_FAILED), __LINE__);
    }
    if (const db_status_t db_status = db_replica_set_epoch_row_entry(level.dbh(), row, entry); db_status != DB_OK) {
        return level.fail_db(db_status, __LINE__);
    }
    return level.end();
}

}  // extern "C"

// The order is fixed: open the write level, check the replica, require privilege, then refuse a
// removed replica unless allowed. Failures after the level opens end it through level.fail at the
// caller's line, while a failed start_write is returned as is.
tbs_status_t vob_replica::start_write(vob_read::Level &level, vob_vob_h_t vobh, const char *routine, int line,
                                      tbs_dbid_t replica, bool allow_removed) {
    if (const tbs_status_t status = level.start_write(); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = check_replica(vobh, kWriteModule, routine, line, replica); status != TBS_ST_OK) {
        return level.fail(status, line);
    }
    if (const tbs_status_t status = map_is_privileged(vobh, 0); status != TBS_ST_OK) return level.fail(status, line);
    if (!allow_removed) {
        if (const tbs_status_t status = replica_ensure_not_removed(vobh, replica); status != TBS_ST_OK) {
            return level.fail(status, line);
        }
    }
    return TBS_ST_OK;
}
