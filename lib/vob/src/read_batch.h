// One call of a batch iterator over what hangs on one object: the argument checks of the
// read frame, then the library's one cursor step.
#ifndef VOBSTORLIB_SRC_READ_BATCH_H
#define VOBSTORLIB_SRC_READ_BATCH_H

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

}  // namespace vob_read

#endif
