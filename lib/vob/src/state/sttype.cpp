// State types: the states of a state type.
#include "../read_batch.h"
#include "dbwirelib/db_object_procs.h"
#include "vobstorlib/ob_cursor.h"
#include "vobstorlib/sttype.h"

namespace {

constexpr vob_read::Module kModule{"vob/sttype", "lib/vob/sttype"};

}  // namespace

// Returns one batch of up to max states of sttype, read through the shared batch reader after the
// type check; the caller carries the cursor between calls.
extern "C" tbs_status_t sttype_next_objs(vob_vob_h_t vobh, tbs_dbid_t sttype, ob_cursor_t **cursor, int max,
                                         tbs_dbid_t *states, int *count) {
    return vob_read::next_batch(vobh, kModule, "sttype_next_objs", __LINE__, sttype, {VOB_MTYPE_STATE_TYPE}, cursor,
                                states, count, [&](db_db_h_t dbh, db_rcursor_h_t *server) {
                                    ObBatch batch;
                                    batch.db_status = db_type_next_objs(dbh, sttype, server, max, states, &batch.served);
                                    batch.line = __LINE__;
                                    return batch;
                                });
}

// Fetches one state at a time: the first one found sets *exist to 1 and closes the cursor, whose
// status is returned; if the cursor runs out with none found, OK comes back without this function
// writing *exist.
extern "C" tbs_status_t sttype_states_exist(vob_vob_h_t vobh, tbs_dbid_t sttype, int *exist) {
    if (const tbs_status_t status = vob_read::enter(kModule, "sttype_states_exist", __LINE__, exist);
        status != TBS_ST_OK) {
        return status;
    }
    ob_cursor_t *cursor = nullptr;
    do {
        tbs_dbid_t state = 0;
        int count = 0;
        if (const tbs_status_t status = sttype_next_objs(vobh, sttype, &cursor, 1, &state, &count);
            status != TBS_ST_OK) {
            // The cursor is closed on error as well, before the read's status is returned.
            ob_cursor_close(vobh, &cursor);
            return status;
        }
        if (count > 0) {
            *exist = 1;
            return ob_cursor_close(vobh, &cursor);
        }
    } while (cursor != nullptr);
    return TBS_ST_OK;
}
