// The trigger types attached to an object, or on a directory's inheritance list.
#include "dbwirelib/db_trigger_procs.h"
#include "obj_rel_internal.h"
#include "vobstorlib/obj_rel.h"

using obj_rel::kTag;

// Fills trtypes with up to max trigger-type dbids of object on list and passes the database read
// to obj_rel::next_batch with the caller's cursor and count; obj_has_trigger calls it again while
// the cursor stays non-null.
extern "C" tbs_status_t obj_next_triggers(vob_vob_h_t vobh, tbs_dbid_t object, int list, ob_cursor_t **cursor,
                                          int max, tbs_dbid_t *trtypes, int *count) {
    ob_trace_called(kTag, "obj_next_triggers");
    // A zero object or a non-positive max is rejected like a null pointer, and *count is set to 0
    // whenever the count pointer itself is usable.
    if (vobh == nullptr || object == 0 || cursor == nullptr || trtypes == nullptr || count == nullptr || max <= 0) {
        if (count != nullptr) *count = 0;
        return vob_read::invalid_arg(obj_rel::kModule, "obj_next_triggers", __LINE__);
    }
    return obj_rel::next_batch(vobh, "obj_next_triggers", cursor, count,
                               [&](db_db_h_t token, db_rcursor_h_t *server, int *got) {
                                   // Each step asks the server for at most max trigger types,
                                   // through the server cursor that next_batch supplies.
                                   return obj_rel::Step{
                                       db_obj_next_trtypes(token, object, list, server, max, trtypes, got)};
                               });
}

// Sets *has to 1 when trtype is among the object's trigger types on list and to 0 otherwise,
// scanning batches of OBJ_HAS_TRIGGER_BATCH under one read level.
extern "C" tbs_status_t obj_has_trigger(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t trtype, int list, int *has) {
    ob_trace_called(kTag, "obj_has_trigger");
    if (vobh == nullptr || object == 0 || has == nullptr) {
        return vob_read::invalid_arg(obj_rel::kModule, "obj_has_trigger", __LINE__);
    }
    *has = 0;
    vob_read::Level level(vobh, obj_rel::kModule, "obj_has_trigger");
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    ob_cursor_t *cursor = nullptr;
    do {
        tbs_dbid_t trtypes[OBJ_HAS_TRIGGER_BATCH];
        int count = 0;
        if (const tbs_status_t status =
                obj_next_triggers(vobh, object, list, &cursor, OBJ_HAS_TRIGGER_BATCH, trtypes, &count);
            status != TBS_ST_OK) {
            // The cursor is closed before the level fails, so a half-finished scan does not keep
            // it open.
            ob_cursor_close(vobh, &cursor);
            return level.fail(status, __LINE__);
        }
        // A match stops this loop and the outer one, possibly with the cursor still open.
        for (int i = 0; i < count && !*has; ++i) *has = trtypes[i] == trtype ? 1 : 0;
    } while (cursor != nullptr && !*has);
    // This close also covers a scan that stopped at a match.
    if (const tbs_status_t status = ob_cursor_close(vobh, &cursor); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    return level.end();
}
