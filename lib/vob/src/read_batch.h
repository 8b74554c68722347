// One call of a batch iterator over what hangs on one object: the argument checks of the
// read frame, then the library's one cursor step; and the walk of an array read.
#ifndef VOBSTORLIB_SRC_READ_BATCH_H
#define VOBSTORLIB_SRC_READ_BATCH_H

#include <algorithm>
#include <initializer_list>
#include <utility>

#include "ob/ob_next_internal.h"
#include "read_frame.h"

namespace vob_read {

// A null cursor slot, items array or count, or a null dbid, is an internal error and 1072
// (count 0); a meta type outside allowed, while traced, 1001. Then step(dbh, &server_cursor)
// runs in one read level and answers an ObBatch.
template <class Step>
tbs_status_t next_batch(vob_vob_h_t vobh, const Module &module, const char *routine, int line, tbs_dbid_t dbid,
                        std::initializer_list<vob_mtype_t> allowed, ob_cursor_t **cursor, const void *items,
                        int *count, Step &&step) {
    trace_called(module, routine);
    if (const tbs_status_t status = check_outputs(module, routine, line, cursor, items, count); status != TBS_ST_OK) {
        if (count != nullptr) *count = 0;
        return status;
    }
    if (const tbs_status_t status = check_object(vobh, module, routine, line, dbid, allowed); status != TBS_ST_OK) {
        *count = 0;
        return status;
    }
    return ob_batch_step(vobh, routine, DB_AREA_MAIN, cursor, count, std::forward<Step>(step));
}

// The walk of an array read over count ids, in batches of at most chunk, each in a read
// level of its own. Each id of a batch is checked first as check_object does (null: 1072;
// traced: a kind outside allowed, 1001). batch(dbh, first, asked, &handled) runs the procedure
// over ids[first, first + asked) and answers its database status; the handled count advances
// the walk, and a batch handling none (or more than asked) is an internal error and 1001, as
// such a server would be walked for ever. With unavailable given, a procedure answering 12
// ends the walk at once with 0 and *unavailable set, its level ended without a report (the
// caller reads another way); else a database failure is reported and the level aborted.
template <class Batch>
tbs_status_t walk_array(vob_vob_h_t vobh, const Module &module, const char *routine, const tbs_dbid_t *ids, int count,
                        int chunk, std::initializer_list<vob_mtype_t> allowed, Batch &&batch,
                        bool *unavailable = nullptr) {
    if (unavailable != nullptr) *unavailable = false;
    for (int done = 0; done < count;) {
        const int asked = std::min(chunk, count - done);
        Level frame(vobh, module, routine);
        if (const tbs_status_t status = frame.start(); status != TBS_ST_OK) return status;
        for (int i = done; i < done + asked; ++i) {
            if (const tbs_status_t status = check_object(vobh, module, routine, __LINE__, ids[i], allowed);
                status != TBS_ST_OK) {
                return frame.fail(status, __LINE__);
            }
        }
        int handled = 0;
        const db_status_t db_status = batch(frame.dbh(), done, asked, &handled);
        if (db_status == DB_INCOMPATIBLE && unavailable != nullptr) {
            *unavailable = true;
            return frame.end();
        }
        if (db_status != DB_OK) return frame.fail_db(db_status, __LINE__);
        if (handled <= 0 || handled > asked) return frame.fail(internal_error(module, __LINE__), __LINE__);
        if (const tbs_status_t status = frame.end(); status != TBS_ST_OK) return status;
        done += handled;
    }
    return TBS_ST_OK;
}

}  // namespace vob_read

#endif
