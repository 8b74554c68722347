// The one batch step that every whole-VOB iterator runs: cursor, read level, procedure,
// settle or fail.
#ifndef VOBSTORLIB_OB_NEXT_INTERNAL_H
#define VOBSTORLIB_OB_NEXT_INTERNAL_H

#include <utility>

#include "dbwirelib/db_types.h"
#include "kssvclib/credutl.h"
#include "ob_cursor_internal.h"
#include "ob_internal.h"
#include "tbssvclib/vob_records.h"
#include "vobstorlib/map_db.h"

#define OB_NEXT_TAG "vob/ob"

// What one batch of an iterator produced. A failure carries the database status (or 0 with
// a library status) and the source line; served is the server's count, which decides the end
// of the iteration; kept, when not negative, is the count handed to the caller instead.
struct ObBatch {
    db_status_t db_status = DB_OK;
    tbs_status_t status = TBS_ST_OK;
    int line = 0;
    int served = 0;
    int kept = -1;
    bool unregistered = false;  // the view asked for is not registered: the iteration ends

    bool failed() const { return db_status != DB_OK || status != TBS_ST_OK; }
    static ObBatch db_failure(db_status_t db_status, int line) { return ObBatch{db_status, TBS_ST_OK, line}; }
    static ObBatch failure(tbs_status_t status, int line) { return ObBatch{DB_OK, status, line}; }
};

// One call of an iterator over the batch-cursor protocol: batch(token, &server_cursor)
// runs the checks and the procedure inside a read level of area and returns an ObBatch.
template <class Batch>
tbs_status_t ob_batch_step(vob_vob_h_t vobh, const char *routine, int area, ob_cursor_t **cursor, int *count,
                           Batch &&batch) {
    tbs_status_t status = TBS_ST_OK;
    if (!ob_cursor_enter(vobh, cursor, count, &status)) return status;
    db_db_h_t token = nullptr;
    if (status = map_db_start_trans(vobh, area, DB_INTENT_READ, &token); status != TBS_ST_OK) {
        *count = 0;
        return status;
    }
    const ObBatch done = batch(token, &(*cursor)->db_cursor);
    if (done.failed()) {
        return ob_cursor_fail(vobh, &token, done.db_status, done.status, routine, done.line, count);
    }
    if (done.unregistered) {
        *count = 0;
        if (status = ob_cursor_close(vobh, cursor); status != TBS_ST_OK) {
            map_db_abort_trans(vobh, &token);
            return status;
        }
        return map_db_end_trans(vobh, &token);
    }
    *count = done.kept < 0 ? done.served : done.kept;
    ob_cursor_settle(vobh, cursor, done.served);
    return map_db_end_trans(vobh, &token);
}

// ob_batch_step of a whole-VOB iterator, traced under "vob/ob".
template <class Batch>
tbs_status_t ob_next_batch(vob_vob_h_t vobh, const char *routine, int area, ob_cursor_t **cursor, int *count,
                           Batch &&batch) {
    ob_trace_called(OB_NEXT_TAG, routine);
    return ob_batch_step(vobh, routine, area, cursor, count, std::forward<Batch>(batch));
}

// 0 when the VOB's feature level knows the meta type; else message 106 and 1001.
tbs_status_t ob_check_mtype(vob_vob_h_t vobh, vob_mtype_t mtype);

// The caller's complete whole credentials, freed with the object.
class ObCaller {
public:
    ObCaller() = default;
    ObCaller(const ObCaller &) = delete;
    ObCaller &operator=(const ObCaller &) = delete;
    ~ObCaller() { credutl_free_whole_credentials(&whole_); }
    // false (nothing read) when the credentials cannot be read.
    bool read() { return credutl_get_complete_whole_credentials(&whole_) == TBS_ST_OK; }
    const credutl_whole_credentials_t *whole() const { return &whole_; }

private:
    credutl_whole_credentials_t whole_{};
};

// Runs whole(caller) while the handle's server takes whole credentials; its answer 12 clears
// the handle's flag for good and falls back to sid(flat form of caller).
template <class Whole, class Sid>
db_status_t ob_whole_or_sid(vob_vob_h_t vobh, const credutl_whole_credentials_t *caller, Whole &&whole, Sid &&sid) {
    int supported = 0;
    if (map_get_whole_creds_supported(vobh, &supported) == TBS_ST_OK && supported) {
        const db_status_t db_status = whole(caller);
        if (db_status != DB_INCOMPATIBLE) return db_status;
        map_set_whole_creds_supported(vobh, 0);
    }
    credutl_sid_credentials_t flat{};
    if (credutl_whole_credentials_to_sid(caller, 1, &flat) != TBS_ST_OK) return DB_ERROR;
    return sid(&flat);
}

// A legacy history record in the current form: the strings move over, the time's
// micro-seconds are 0 and the legacy record's spare words are dropped.
void ob_event_from_legacy(vob_event_legacy_long_info_t *legacy, vob_event_long_info_t *event);
// The reverse, for callers of the legacy form: the micro-seconds are dropped.
void ob_event_to_legacy(vob_event_long_info_t *event, vob_event_legacy_long_info_t *legacy);

#endif
