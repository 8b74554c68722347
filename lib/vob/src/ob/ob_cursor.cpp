// Batch cursors: the record that keeps an iteration's server cursor across calls.
#include <cstdlib>

#include "dbwirelib/db_type_procs.h"
#include "kssvclib/pfm.h"
#include "ob_cursor_internal.h"
#include "ob_internal.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/map_mode.h"

namespace {

constexpr const char *kTag = "vob/ob";
constexpr const char *kSource = "lib/vob/ob_cursor";

// Frees the record in *slot and nulls the slot so later calls see no cursor. It then drops the
// record from the open-cursor count, matching the map_new_open_cursor call in ob_cursor_enter.
void free_cursor(vob_vob_h_t vobh, ob_cursor_t **slot) {
    std::free(*slot);
    *slot = nullptr;
    map_removed_open_cursor(vobh);
}

}  // namespace

bool ob_cursor_enter(vob_vob_h_t vobh, ob_cursor_t **slot, int *count, tbs_status_t *status) {
    *status = TBS_ST_OK;
    if (*slot == nullptr) {
        auto *cursor = static_cast<ob_cursor_t *>(std::calloc(1, sizeof(ob_cursor_t)));
        if (cursor == nullptr) {
            *count = 0;
            *status = TBS_ST_NO_MEMORY;
            return false;
        }
        // The record is counted as open only after allocation succeeds. If counting fails, the
        // memory is freed so no uncounted record is left in the slot.
        if (const tbs_status_t counted = map_new_open_cursor(vobh); counted != TBS_ST_OK) {
            std::free(cursor);
            *count = 0;
            *status = counted;
            return false;
        }
        *slot = cursor;
        return true;
    }
    // A cursor marked done by ob_cursor_settle has already delivered its last batch. This step
    // frees it and ends with count 0 and TBS_ST_OK.
    if ((*slot)->done) {
        free_cursor(vobh, slot);
        *count = 0;
        return false;
    }
    return true;
}

void ob_cursor_settle(vob_vob_h_t vobh, ob_cursor_t **slot, int count) {
    // A record still holding a server cursor has more to read and is left as it is.
    if ((*slot)->db_cursor != 0) return;
    // With items delivered, the record survives until the next enter frees it. With an empty
    // batch, it is freed now and *slot becomes null.
    if (count > 0) {
        (*slot)->done = 1;
    } else {
        free_cursor(vobh, slot);
    }
}

tbs_status_t ob_cursor_fail(vob_vob_h_t vobh, db_db_h_t *token, int db_status, tbs_status_t status,
                            const char *routine, int line, int *count) {
    *count = 0;
    if (imsg_should_trace(kTag, 1)) {
        imsg_print_shared(IMSG_TRACE, kTag, _vob_vob_msg_table_adr(), VOB_MSG_FAILURE_IN, routine, kSource, line);
        if (db_status == DB_NOT_FOUND || status == TBS_ST_NOT_FOUND) {
            imsg_print_shared(IMSG_TRACE, kTag, _vob_vob_msg_table_adr(), VOB_MSG_ABORT_NOT_FOUND, routine);
        }
    }
    // A database error replaces the passed status with the one map_db_report_error gives, and a
    // communication failure also tries to close the session.
    if (db_status != DB_OK) {
        status = map_db_report_error(vobh, db_status);
        if (db_status == DB_COMM_FAILURE) map_db_try_close(vobh);
    }
    map_db_abort_trans(vobh, token);
    return status;
}

extern "C" tbs_status_t ob_cursor_close(vob_vob_h_t vobh, ob_cursor_t **cursor) {
    ob_trace_called(kTag, "ob_cursor_close");
    if (cursor == nullptr || *cursor == nullptr) return TBS_ST_OK;
    // Every return path below pairs this pfm_inhibit call with pfm_enable.
    pfm_inhibit();
    if ((*cursor)->db_cursor != 0) {
        db_db_h_t dbh = nullptr;
        if (const tbs_status_t status = map_get_dbh(vobh, 0, 0, &dbh); status != TBS_ST_OK) {
            pfm_enable();
            return status;
        }
        if (dbh != nullptr) {
            db_rcursor_h_t server = (*cursor)->db_cursor;
            if (const db_status_t db_status = db_cursor_close(dbh, &server); db_status != DB_OK) {
                const tbs_status_t status = map_db_report_error(vobh, db_status);
                OB_INT_ERROR(kTag, kSource, TBS_MSG_INTERNAL);
                pfm_enable();
                return status;
            }
        }
    }
    // Reached when the server cursor closed, when there was none, or when no dbh came back. On a
    // close error the function returns above and the record stays in *cursor.
    free_cursor(vobh, cursor);
    pfm_enable();
    return TBS_ST_OK;
}
