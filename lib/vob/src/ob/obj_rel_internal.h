// The frame shared by the reads of what hangs on one object: the argument error, one read
// level under "vob/obj", and one step of a batch iteration.
#ifndef VOBSTORLIB_OBJ_REL_INTERNAL_H
#define VOBSTORLIB_OBJ_REL_INTERNAL_H

#include "../db_failure.h"
#include "ob_cursor_internal.h"
#include "ob_internal.h"
#include "vobstorlib/map_db.h"

namespace obj_rel {

inline constexpr const char *kTag = "vob/obj";
inline constexpr const char *kSource = "lib/vob/obj";

// A null or bad argument of routine: the internal error (message 38) and 1072.
inline tbs_status_t invalid_arg(const char *routine, int line) {
    tbs_log_int_error(kTag, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_INVALID_ARG, kSource, line, 0, routine);
    return TBS_ST_INVALID_ARG;
}

// One read level of routine and its failure path.
class ReadLevel {
public:
    ReadLevel(vob_vob_h_t vobh, const char *routine) : vobh_(vobh), routine_(routine) {}
    ReadLevel(const ReadLevel &) = delete;
    ReadLevel &operator=(const ReadLevel &) = delete;
    // An abandoned level is aborted.
    ~ReadLevel() { abort(); }

    tbs_status_t start() { return map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_READ, &token_); }
    db_db_h_t dbh() const { return token_; }
    tbs_status_t end() {
        const tbs_status_t status = map_db_end_trans(vobh_, &token_);
        if (status != TBS_ST_OK) abort();
        return status;
    }
    // Traces the failure, reports a database status and aborts; the library status
    // (status when db_status is 0).
    tbs_status_t fail(db_status_t db_status, tbs_status_t status, int line) {
        if (imsg_should_trace(kTag, 1)) {
            imsg_print_shared(IMSG_TRACE, kTag, _vob_vob_msg_table_adr(), VOB_MSG_FAILURE_IN, routine_, kSource, line);
        }
        if (db_status == DB_OK) {
            abort();
            return status;
        }
        return vob_db_failure(vobh_, &token_, db_status, kTag, kSource, line);
    }
    void abort() {
        if (token_ != nullptr) map_db_abort_trans(vobh_, &token_);
    }

private:
    vob_vob_h_t vobh_;
    const char *routine_;
    db_db_h_t token_ = nullptr;
};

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
