// The derived objects named in a directory element, and the views' reference counts of a
// derived object: the views that hold one, and a change of one view's count.
#include <cstdlib>

#include "../read_batch.h"
#include "do_internal.h"
#include "dbwirelib/db_derived_procs.h"
#include "vobstorlib/do.h"

namespace {

using vob_do::kModule;
constexpr vob_read::Module kRefModule{"vob/do", "lib/vob/do_ref_w"};

}  // namespace

extern "C" tbs_status_t do_next_dos_in_dir(vob_vob_h_t vobh, tbs_dbid_t directory, ob_cursor_t **cursor, int max,
                                           tbs_dbid_t *objects, int *count) {
    return vob_read::next_batch(vobh, kModule, "do_next_dos_in_dir", __LINE__, directory, {VOB_MTYPE_DIR_ELEM},
                                cursor, objects, count, [&](db_db_h_t dbh, db_rcursor_h_t *server) {
                                    ObBatch batch;
                                    batch.db_status = db_do_next_named_dos(dbh, server, directory, nullptr, max,
                                                                           objects, &batch.served);
                                    batch.line = __LINE__;
                                    return batch;
                                });
}

extern "C" tbs_status_t do_oid_next_ref_views(vob_vob_h_t vobh, const tbs_oid_t *oid, ob_cursor_t **cursor, int max,
                                              tbs_uuid_t *views, int *ref_counts, int *count) {
    constexpr const char *routine = "do_next_ref_views";
    vob_read::trace_called(kModule, routine);
    if (const tbs_status_t status = vob_read::check_outputs(kModule, routine, __LINE__, oid, cursor, views,
                                                            ref_counts, count);
        status != TBS_ST_OK) {
        if (count != nullptr) *count = 0;
        return status;
    }
    return ob_batch_step(vobh, routine, DB_AREA_DO_LINKS, cursor, count, [&](db_db_h_t dbh, db_rcursor_h_t *server) {
        ObBatch batch;
        batch.db_status = db_do_lc_next_views(dbh, oid, server, max, views, ref_counts, &batch.served);
        batch.line = __LINE__;
        return batch;
    });
}

extern "C" tbs_status_t do_oid_update_ref(vob_vob_h_t vobh, const tbs_oid_t *oid, const tbs_uuid_t *view,
                                          int change) {
    constexpr const char *routine = "do_oid_update_ref";
    vob_read::trace_called(kRefModule, routine);
    if (change == 0) return TBS_ST_OK;
    if (oid == nullptr || view == nullptr) return vob_read::invalid_arg(kRefModule, routine, __LINE__);
    db_db_h_t token = nullptr;
    if (const tbs_status_t status = map_db_start_trans(vobh, DB_AREA_DO_LINKS, DB_INTENT_WRITE, &token);
        status != TBS_ST_OK) {
        return status;
    }
    // One step per unit; the steps commit together, and a row gone early ends them.
    const int step = change > 0 ? 1 : -1;
    for (long left = std::labs(static_cast<long>(change)); left > 0; --left) {
        const db_status_t db_status = db_do_lc_update(token, oid, view, step);
        if (db_status == DB_NOT_FOUND) break;
        if (db_status != DB_OK) {
            vob_read::trace_failure(kRefModule, routine, __LINE__, false);
            return vob_db_failure(vobh, &token, db_status, kRefModule.tag, kRefModule.source, __LINE__);
        }
    }
    return map_db_end_trans(vobh, &token);
}
