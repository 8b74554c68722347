// Whole-VOB listings of views, derived-object references, locked objects, hyperlinks and
// evil twins.
#include "dbwirelib/db_admin_procs.h"
#include "dbwirelib/db_derived_procs.h"
#include "dbwirelib/db_label_procs.h"
#include "dbwirelib/db_task_procs.h"
#include "dbwirelib/db_trigger_procs.h"
#include "ob_next_internal.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/ob_next.h"

namespace {

// Lists whole-VOB views, derived-object views and link counts, locked objects and hyperlinks in
// cursor batches, and finds one set of evil twins per call. Each reader passes a lambda to
// ob_next_batch. listing turns any procedure with the shape token, cursor, max, items and count
// into an ObBatch, and small lambdas supply fixed arguments where a procedure takes more. The
// derived-object readers run in DB_AREA_DO_LINKS instead of the main area.
constexpr const char *kTag = OB_NEXT_TAG;
constexpr int kEvilTwinsLevel = 7;

// A batch of a procedure with the shape (token, cursor, max, items, count).
template <class Procedure, class Item>
ObBatch listing(Procedure procedure, db_db_h_t token, db_rcursor_h_t *server, int max, Item *items) {
    ObBatch batch;
    if (const db_status_t db_status = procedure(token, server, max, items, &batch.served); db_status != DB_OK) {
        return ObBatch::db_failure(db_status, __LINE__);
    }
    return batch;
}

}  // namespace

extern "C" tbs_status_t ob_next_views(vob_vob_h_t vobh, ob_cursor_t **cursor, int max, tbs_dbid_t *views,
                                      int *count) {
    return ob_next_batch(vobh, "ob_next_views", DB_AREA_MAIN, cursor, count,
                         [&](db_db_h_t token, db_rcursor_h_t *server) {
                             return listing(
                                 [](db_db_h_t dbh, db_rcursor_h_t *at, int most, db_dbid_t *items, int *got) {
                                     // Both extra arguments go as null, since the caller supplies
                                     // no value for them.
                                     return db_next_views(dbh, nullptr, nullptr, at, most, items, got);
                                 },
                                 token, server, max, views);
                         });
}

extern "C" tbs_status_t ob_next_do_views(vob_vob_h_t vobh, ob_cursor_t **cursor, int max, tbs_uuid_t *views,
                                         int *count) {
    return ob_next_batch(vobh, "ob_next_do_views", DB_AREA_DO_LINKS, cursor, count,
                         [&](db_db_h_t token, db_rcursor_h_t *server) {
                             ObBatch batch = listing(db_do_lc_all_next_views, token, server, max, views);
                             // Instead of failing, the call answers with an empty, successful
                             // batch and a zeroed server cursor, so the caller gets a count of 0.
                             if (batch.db_status == DB_INCOMPATIBLE) {
                                 // A server without the procedure has no views to list.
                                 *server = 0;
                                 return ObBatch{};
                             }
                             return batch;
                         });
}

extern "C" tbs_status_t ob_next_locked_objs(vob_vob_h_t vobh, ob_cursor_t **cursor, int max, tbs_dbid_t *objects,
                                            int *count) {
    return ob_next_batch(vobh, "ob_next_locked_objs", DB_AREA_MAIN, cursor, count,
                         [&](db_db_h_t token, db_rcursor_h_t *server) {
                             return listing(db_next_locked_objs, token, server, max, objects);
                         });
}

extern "C" tbs_status_t ob_next_do_oid_refs(vob_vob_h_t vobh, int selector, ob_cursor_t **cursor, int max,
                                            tbs_oid_t *objects, int *ref_counts, int *count) {
    return ob_next_batch(vobh, "ob_next_do_oid_refs", DB_AREA_DO_LINKS, cursor, count,
                         [&](db_db_h_t token, db_rcursor_h_t *server) {
                             ObBatch batch;
                             // objects and ref_counts are parallel arrays that the server fills
                             // together, up to max entries.
                             if (const db_status_t db_status = db_do_lc_next_link_counts(
                                     token, selector, server, max, objects, ref_counts, &batch.served);
                                 db_status != DB_OK) {
                                 return ObBatch::db_failure(db_status, __LINE__);
                             }
                             return batch;
                         });
}

extern "C" tbs_status_t ob_next_hlinks_of_any_hltype(vob_vob_h_t vobh, ob_cursor_t **cursor, int max,
                                                     tbs_dbid_t *hlinks, int *count) {
    return ob_next_batch(vobh, "ob_next_hlinks_of_any_hltype", DB_AREA_MAIN, cursor, count,
                         [&](db_db_h_t token, db_rcursor_h_t *server) {
                             return listing(
                                 [](db_db_h_t dbh, db_rcursor_h_t *at, int most, db_dbid_t *items, int *got) {
                                     // Passes 0 as the hyperlink type; the caller supplies no
                                     // type.
                                     return db_hlink_type_next_arrows(dbh, 0, at, most, items, got);
                                 },
                                 token, server, max, hlinks);
                         });
}

extern "C" tbs_status_t ob_find_evil_twins(vob_vob_h_t vobh, tbs_dbid_t scope, vob_mtype_t mtype,
                                           ob_cursor_t **cursor, int flag, tbs_dbid_t twin[5]) {
    // The batch count is local and discarded, so the caller sees a result only through twin.
    int count = 0;
    return ob_next_batch(
        vobh, "ob_find_evil_twins", DB_AREA_MAIN, cursor, &count, [&](db_db_h_t token, db_rcursor_h_t *server) {
            int level = 0;
            if (const tbs_status_t status = map_get_feature_level(vobh, &level); status != TBS_ST_OK) {
                return ObBatch::failure(status, __LINE__);
            }
            // The level check runs inside the batch, so below level 7 the call fails through the
            // cursor's failure path after printing the message.
            if (level < kEvilTwinsLevel) {
                imsg_print_shared(IMSG_ERROR, kTag, _ob_vob_msg_table_adr(), OB_MSG_NO_EVIL_TWINS, level,
                                  kEvilTwinsLevel);
                return ObBatch::failure(TBS_ST_FAILED, __LINE__);
            }
            // All five slots are cleared first, so any slot the server leaves unwritten reads as
            // 0.
            for (int i = 0; i < 5; ++i) twin[i] = 0;
            if (const db_status_t db_status = db_ns_find_evil_twins(token, scope, mtype, server, flag, &twin[0],
                                                                    &twin[1], &twin[2], &twin[3], &twin[4]);
                db_status != DB_OK) {
                return ObBatch::db_failure(db_status, __LINE__);
            }
            ObBatch batch;
            // A nonzero first slot counts as one served result and 0 as none, and that count
            // drives the cursor settle.
            batch.served = twin[0] != 0 ? 1 : 0;
            return batch;
        });
}
