// One read transaction level around the work of an object read.
#ifndef VOBSTORLIB_OBJ_READ_H
#define VOBSTORLIB_OBJ_READ_H

#include "dbwirelib/db_types.h"
#include "vobstorlib/map_db.h"

// Runs work (returning a tbs_status_t) in a read transaction level of its own: ended when the
// work succeeds, aborted when it fails (its status is the result).
template <class Work>
tbs_status_t obj_in_read_trans(vob_vob_h_t vobh, Work work) {
    db_db_h_t token = nullptr;
    if (const tbs_status_t status = map_db_start_trans(vobh, DB_AREA_MAIN, DB_INTENT_READ, &token);
        status != TBS_ST_OK) {
        return status;
    }
    if (const tbs_status_t status = work(); status != TBS_ST_OK) {
        map_db_abort_trans(vobh, &token);
        return status;
    }
    return map_db_end_trans(vobh, &token);
}

#endif
