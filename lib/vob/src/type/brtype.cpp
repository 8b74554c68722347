// Branch types: their branches in batches.
#include "../ob/ob_next_internal.h"
#include "dbwirelib/db_version_procs.h"
#include "vobstorlib/brtype.h"

extern "C" tbs_status_t brtype_next_objs(vob_vob_h_t vobh, tbs_dbid_t brtype, tbs_dbid_t scope, ob_cursor_t **cursor,
                                         int max, tbs_dbid_t *branches, int *count) {
    ob_trace_called("vob/brtype", "brtype_next_objs");
    // ob_batch_step drives the cursor in the main DB area; each call of the lambda fetches up to
    // max branches of the branch type within scope into branches.
    return ob_batch_step(vobh, "brtype_next_objs", DB_AREA_MAIN, cursor, count,
                         [&](db_db_h_t token, db_rcursor_h_t *server) {
                             ObBatch batch;
                             // The number of branches served by the server is reported through
                             // batch.served; a DB error is turned into a failed batch tagged with
                             // this line.
                             if (const db_status_t db_status = db_branch_next_named_branches(
                                     token, scope, brtype, server, max, branches, &batch.served);
                                 db_status != DB_OK) {
                                 return ObBatch::db_failure(db_status, __LINE__);
                             }
                             return batch;
                         });
}
