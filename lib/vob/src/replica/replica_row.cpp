// Epoch rows of replicas: how far each replica has seen every replica's operation log.
#include <algorithm>
#include <cstring>

#include "dbwirelib/db_replica_procs.h"
#include "kssvclib/stg.h"
#include "vobstorlib/map_obj.h"
#include "replica_internal.h"

namespace {

// Epoch-row reads trace under the read module's "vob" tag rather than the write tag.
constexpr const vob_read::Module &kReplica = vob_replica::kRead;

}  // namespace

// Reads a replica's epoch row into memory from area and hands it over with its entry count. Heap
// rows are freed with replica_free_epoch_row, which HeapRow does. The outputs are reset as soon as
// they are known to be non-null, so every later failure leaves them at null and 0.
extern "C" tbs_status_t replica_get_epoch_row(vob_vob_h_t vobh, tbs_dbid_t replica, stg_area_t area,
                                              vob_epoch_row_entry_t **entries, int *count) {
    constexpr const char *routine = "replica_get_epoch_row";
    vob_read::trace_called(kReplica, routine);
    if (const tbs_status_t status = vob_read::check_outputs(kReplica, routine, __LINE__, entries, count);
        status != TBS_ST_OK) {
        return status;
    }
    *entries = nullptr;
    *count = 0;
    vob_read::Level level(vobh, kReplica, routine);
    if (const tbs_status_t status = vob_replica::start_read(level, vobh, kReplica, routine, __LINE__, replica);
        status != TBS_ST_OK) {
        return status;
    }
    tbs_dbid_t local = 0;
    if (const tbs_status_t status = map_get_wk_obj(vobh, MAP_WKOBJ_LOCAL_REPLICA, &local); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    vob_epoch_row_entry_t *stored = nullptr;
    int stored_count = 0;
    if (const db_status_t db_status = db_replica_get_epoch_row(level.dbh(), replica, &stored, &stored_count);
        db_status != DB_OK) {
        return level.fail_db(db_status, __LINE__);
    }
    // The local replica's stored row lacks its own log: that entry is appended below.
    const std::size_t kept = static_cast<std::size_t>(std::max(stored_count, 0));
    // Only the local replica gets the extra entry: a stored row of 3 entries gives total 3 for a
    // remote replica but 4 for the local one, the fourth being {local, current oplog id}.
    const std::size_t total = kept + (replica == local ? 1 : 0);
    vob_epoch_row_entry_t *row = nullptr;
    if (total != 0) {
        // Nothing is allocated for an empty row, which is returned as a null pointer with count 0.
        row = static_cast<vob_epoch_row_entry_t *>(stg_alloc(area, total * sizeof(vob_epoch_row_entry_t)));
    }
    if (total != 0 && row == nullptr) {
        // The row from the database is released on every path once it has been read, including
        // this allocation failure.
        db_replica_free_epoch_row(level.dbh(), stored, stored_count);
        return level.fail(TBS_ST_NO_MEMORY, __LINE__);
    }
    if (kept != 0) std::memcpy(row, stored, kept * sizeof(vob_epoch_row_entry_t));
    db_replica_free_epoch_row(level.dbh(), stored, stored_count);
    if (replica == local) {
        vob_oplog_id_t current = 0;
        if (const db_status_t db_status = db_oplog_get_info(level.dbh(), &current); db_status != DB_OK) {
            // Only heap rows are freed on failure, since stg_free is only called for
            // STG_AREA_HEAP.
            if (area == STG_AREA_HEAP) stg_free(row);
            return level.fail_db(db_status, __LINE__);
        }
        // row[kept] is the slot just past the copied entries, reserved by the +1 in total.
        row[kept] = vob_epoch_row_entry_t{local, current};
    }
    if (const tbs_status_t status = level.end(); status != TBS_ST_OK) {
        if (area == STG_AREA_HEAP) stg_free(row);
        return level.fail(status, __LINE__);
    }
    *entries = row;
    *count = static_cast<int>(total);
    return TBS_ST_OK;
}

// Only entries is used; the handle, replica and count are ignored, so the call works with a null
// handle, as HeapRow's destructor uses it.
extern "C" tbs_status_t replica_free_epoch_row(vob_vob_h_t, tbs_dbid_t, vob_epoch_row_entry_t *entries, int) {
    stg_free(entries);
    return TBS_ST_OK;
}
