// The walk of the many-object reads: at most OBJ_BATCH_READS reads per read transaction.
#ifndef VOBSTORLIB_OBJ_BATCH_H
#define VOBSTORLIB_OBJ_BATCH_H

#include "dbwirelib/db_types.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/obj.h"

// Runs read(i) for each non-null dbids[i]. On its own a failed read aborts that transaction,
// clear(i) empties its output and the walk goes on in a new transaction; inside the caller's
// transaction the failure is returned at once (the server has already ended that
// transaction: going on would hide it). A failure to start, end or abort ends the walk.
template <class Read, class Clear>
tbs_status_t obj_batch_reads(vob_vob_h_t vobh, const tbs_dbid_t *dbids, int count, Read read, Clear clear) {
    const bool callers = map_db_trans_in_progress(vobh) != 0;
    db_db_h_t token = nullptr;
    int reads = 0;
    for (int i = 0; i < count; ++i) {
        if (dbids[i] == 0) continue;
        if (token == nullptr) {
            if (const tbs_status_t status = map_db_start_trans(vobh, DB_AREA_MAIN, DB_INTENT_READ, &token);
                status != TBS_ST_OK) {
                return status;
            }
            reads = 0;
        }
        if (const tbs_status_t status = read(i); status != TBS_ST_OK) {
            clear(i);
            if (const tbs_status_t aborted = map_db_abort_trans(vobh, &token); aborted != TBS_ST_OK) return aborted;
            if (callers) return status;
            continue;
        }
        if (++reads == OBJ_BATCH_READS) {
            if (const tbs_status_t status = map_db_end_trans(vobh, &token); status != TBS_ST_OK) {
                map_db_abort_trans(vobh, &token);
                return status;
            }
        }
    }
    return map_db_end_trans(vobh, &token);
}

#endif
