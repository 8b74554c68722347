// The frame shared by the reads of what hangs on one object: the argument error, the
// meta-type check under "vob/obj", and one step of a batch iteration.
#ifndef VOBSTORLIB_OBJ_REL_INTERNAL_H
#define VOBSTORLIB_OBJ_REL_INTERNAL_H

#include "../read_frame.h"
#include "ob_cursor_internal.h"
#include "ob_internal.h"
#include <initializer_list>

#include "vobstorlib/map_db.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/utl.h"

namespace obj_rel {

inline constexpr const char *kTag = "vob/obj";
inline constexpr const char *kSource = "lib/vob/obj";
inline constexpr vob_read::Module kModule{kTag, kSource};

// A null or bad argument of routine: the internal error (message 38) and 1072.
inline tbs_status_t invalid_arg(const char *routine, int line) {
    tbs_log_int_error(kTag, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_INVALID_ARG, kSource, line, 0, routine);
    return TBS_ST_INVALID_ARG;
}

// While "vob/obj" traces at level 1, refuses an object whose meta type is not one of
// allowed: the internal error of the "vob" catalog and 1001. Without tracing nothing is read.
inline tbs_status_t check_mtype(vob_vob_h_t vobh, tbs_dbid_t dbid, const char *routine,
                                std::initializer_list<vob_mtype_t> allowed) {
    if (!imsg_should_trace(kTag, 1)) return TBS_ST_OK;
    return vob_read::check_mtype(vobh, kModule, routine, __LINE__, dbid, allowed);
}

// What one batch step answers: a database status, or a library status of a check.
struct Step {
    db_status_t db_status = DB_OK;
    tbs_status_t status = TBS_ST_OK;
};

// One call of an iterator: the cursor steps, a read level, step(token, &server_cursor, &got)
// and the settling of the cursor. A failure sets *count to 0 and keeps the cursor.
template <class Fn>
tbs_status_t next_batch(vob_vob_h_t vobh, const char *routine, ob_cursor_t **slot, int *count, Fn &&step) {
    tbs_status_t status = TBS_ST_OK;
    if (!ob_cursor_enter(vobh, slot, count, &status)) return status;
    db_db_h_t token = nullptr;
    if (status = map_db_start_trans(vobh, DB_AREA_MAIN, DB_INTENT_READ, &token); status != TBS_ST_OK) {
        *count = 0;
        return status;
    }
    int got = 0;
    const Step result = step(token, &(*slot)->db_cursor, &got);
    if (result.db_status != DB_OK || result.status != TBS_ST_OK) {
        return ob_cursor_fail(vobh, &token, result.db_status, result.status, routine, __LINE__, count);
    }
    *count = got;
    ob_cursor_settle(vobh, slot, got);
    return map_db_end_trans(vobh, &token);
}

}  // namespace obj_rel

#endif
