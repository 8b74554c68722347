// The frame shared by the reads of what hangs on one object: the module, the meta-type
// check under "vob/obj", and one step of a batch iteration.
#ifndef VOBSTORLIB_OBJ_REL_INTERNAL_H
#define VOBSTORLIB_OBJ_REL_INTERNAL_H

#include "../read_frame.h"
#include "../ob/ob_cursor_internal.h"
#include "../ob/ob_next_internal.h"
#include "../ob/ob_internal.h"
#include <initializer_list>

#include "vobstorlib/map_db.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/utl.h"

namespace obj_rel {

inline constexpr const char *kTag = "vob/obj";
inline constexpr const char *kSource = "lib/vob/obj";
inline constexpr vob_read::Module kModule{kTag, kSource};

// The tbs services library's call-failure message (text 46) under "vob/obj", naming call and
// the text of its status.
inline void call_failed(int kind, const char *call, tbs_status_t status) {
    imsg_print_shared(kind, kTag, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CALL_FAILED, call, tbs_strerror(status));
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

// One call of an iterator: step(token, &server_cursor, &got) inside the batch-cursor
// protocol. A failure sets *count to 0 and keeps the cursor.
template <class Fn>
tbs_status_t next_batch(vob_vob_h_t vobh, const char *routine, ob_cursor_t **slot, int *count, Fn &&step) {
    return ob_batch_step(vobh, routine, DB_AREA_MAIN, slot, count, [&](db_db_h_t token, db_rcursor_h_t *server) {
        ObBatch batch;
        const Step result = step(token, server, &batch.served);
        batch.db_status = result.db_status;
        batch.status = result.status;
        batch.line = __LINE__;
        return batch;
    });
}

// The objects of any meta type linked to a task, a batch at a time (procedure 462), for the
// reverse lookups of the version and activity modules, traced under module: the record sent
// is {*first_word or 0, 1, task}. A null handle, cursor slot, array or count, a maximum
// below 1, or neither a task nor a first word is routine's invalid-argument error and 1072
// (count 0). Below feature level 7 no procedure runs: the cursor goes and the count is 0.
tbs_status_t task_get_objs(vob_vob_h_t vobh, const vob_read::Module &module, const char *routine, const char *task,
                           const vob_task_type_t *first_word, ob_cursor_t **cursor, int max, tbs_dbid_t *objects,
                           int *count);

}  // namespace obj_rel

#endif
