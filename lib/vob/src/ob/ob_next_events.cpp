// The VOB's event history: the batch iterator and the keyed read, with the conversion from
// the legacy records of VOBs below feature level 7.
#include <vector>

#include "../db_failure.h"
#include "dbwirelib/db_event_procs.h"
#include "ob_next_internal.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/ob_next.h"

namespace {

// Reads the VOB's event history as long event records, either in cursor batches or after an order
// key. The feature level picks the server procedure: from level 8, unless the VOB is
// privileged-local in recovery, a permission-filtered read with the caller's sid credentials; at
// level 7 the long form; below 7 the legacy form, read into a scratch vector and converted with
// ob_event_from_legacy. move_record carries the fields both forms share and clears the source, so
// each moved string has one holder. The two conversion functions add only the time, each in its
// own direction.
constexpr const char *kTag = OB_NEXT_TAG;
constexpr const char *kSource = "lib/vob/ob_next_events";
constexpr int kLongEventsLevel = 7;
constexpr int kVisibleEventsLevel = 8;

// Legacy records of one batch converted into the caller's array.
void convert_batch(std::vector<vob_event_legacy_long_info_t> &legacy, int count, vob_event_long_info_t *events) {
    // count is the server's served count, at most max, so the index stays within both the vector
    // sized to max and the caller's array.
    for (int i = 0; i < count; ++i) ob_event_from_legacy(&legacy[static_cast<size_t>(i)], &events[i]);
}

}  // namespace

namespace {

// The history header and the event fields both forms share; the strings move over and the
// source record is cleared. The times differ and are the caller's.
template <class From, class To>
void move_record(From *from, To *to) {
    // String fields are moved as pointers, so they pass to the target. Resetting *from at the end
    // leaves the source's pointers null, so only the target refers to the strings.
    to->event_dbid = from->event_dbid;
    to->obj_dbid = from->obj_dbid;
    to->mtype = from->mtype;
    to->event.area = from->event.area;
    to->event.kind = from->event.kind;
    to->event.login_name = from->event.login_name;
    to->event.group_name = from->event.group_name;
    to->event.full_name = from->event.full_name;
    to->event.host_name = from->event.host_name;
    to->event.comment = from->event.comment;
    to->event.further_dbid = from->event.further_dbid;
    to->event.op = from->event.op;
    *from = From{};
}

}  // namespace

// The target is zeroed first, so its micro-seconds are 0; legacy time 1000 becomes tv_sec 1000
// with tv_usec 0.
void ob_event_from_legacy(vob_event_legacy_long_info_t *legacy, vob_event_long_info_t *event) {
    *event = vob_event_long_info_t{};
    event->event.time.tv_sec = static_cast<time_t>(legacy->event.time);
    move_record(legacy, event);
}

// Only whole seconds survive: tv_sec 1000 with tv_usec 500 becomes 1000.
void ob_event_to_legacy(vob_event_long_info_t *event, vob_event_legacy_long_info_t *legacy) {
    *legacy = vob_event_legacy_long_info_t{};
    legacy->event.time = static_cast<int64_t>(event->event.time.tv_sec);
    move_record(event, legacy);
}

extern "C" tbs_status_t ob_next_long_events(vob_vob_h_t vobh, ob_cursor_t **cursor, int max,
                                            vob_event_long_info_t *events, int *count) {
    int level = 0;
    if (const tbs_status_t status = map_get_feature_level(vobh, &level); status != TBS_ST_OK) {
        *count = 0;
        return status;
    }
    // Decided once, before any batch, so credentials are fetched only when the filtered procedure
    // will run.
    const bool visible = level >= kVisibleEventsLevel && !map_is_privileged_local_in_recovery(vobh);
    credutl_sid_credentials_t caller{};
    if (visible) {
        if (const tbs_status_t status = credutl_get_sid_credentials(&caller); status != TBS_ST_OK) {
            *count = 0;
            return status;
        }
    }
    return ob_next_batch(
        vobh, "ob_next_long_events", DB_AREA_MAIN, cursor, count, [&](db_db_h_t token, db_rcursor_h_t *server) {
            ObBatch batch;
            db_status_t db_status = DB_OK;
            if (visible) {
                // The filtered read checks two permissions, read-name and read-info, against the
                // caller.
                db_status = db_next_lh_events_visible(token, server, max, &caller, OB_PERM_READ_NAME,
                                                      OB_PERM_READ_INFO, events, &batch.served);
            } else if (level >= kLongEventsLevel) {
                db_status = db_next_lh_events(token, server, max, events, &batch.served);
            } else {
                // The scratch buffer holds max legacy records, or none for a negative max, and is
                // discarded once they are converted into events.
                std::vector<vob_event_legacy_long_info_t> legacy(static_cast<size_t>(max > 0 ? max : 0));
                db_status = db_next_lh_events_legacy(token, server, max, legacy.data(), &batch.served);
                if (db_status == DB_OK) convert_batch(legacy, batch.served, events);
            }
            return db_status == DB_OK ? batch : ObBatch::db_failure(db_status, __LINE__);
        });
}

// Reads events after key within a single read transaction rather than through a cursor. It has no
// permission-filtered path at any level. *count is set only after the read succeeds, and the
// status of ending the transaction is what the call returns.
extern "C" tbs_status_t ob_what_changed(vob_vob_h_t vobh, int flag, vob_event_order_key_t key, int max,
                                        vob_event_long_info_t *events, int *count) {
    ob_trace_called(kTag, "ob_what_changed");
    *count = 0;
    int level = 0;
    if (const tbs_status_t status = map_get_feature_level(vobh, &level); status != TBS_ST_OK) return status;
    db_db_h_t token = nullptr;
    if (const tbs_status_t status = map_db_start_trans(vobh, DB_AREA_MAIN, DB_INTENT_READ, &token);
        status != TBS_ST_OK) {
        return status;
    }
    int got = 0;
    db_status_t db_status = DB_OK;
    if (level >= kLongEventsLevel) {
        db_status = db_next_events(token, flag, key, max, events, &got);
    } else {
        std::vector<vob_event_legacy_long_info_t> legacy(static_cast<size_t>(max > 0 ? max : 0));
        db_status = db_next_events_legacy(token, flag, key, max, legacy.data(), &got);
        if (db_status == DB_OK) convert_batch(legacy, got, events);
    }
    // On a database failure, vob_db_failure is handed the token together with the status and the
    // source position.
    if (db_status != DB_OK) return vob_db_failure(vobh, &token, db_status, kTag, kSource, __LINE__);
    *count = got;
    return map_db_end_trans(vobh, &token);
}
