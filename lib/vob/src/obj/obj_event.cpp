// The events recorded on one object: their dbids, their info records, and the first event
// of a kind or of an operation on a further object.
#include <vector>

#include "dbwirelib/db_event_procs.h"
#include "../ob/ob_next_internal.h"
#include "obj_rel_internal.h"
#include "vobstorlib/event.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_rel.h"

namespace {

using obj_rel::kTag;

// Feature level from which the server returns long event records directly; below it the legacy
// records are read and converted.
constexpr int kLongEventsLevel = 7;

// Walks the object's events in order, OBJ_FIND_EVENT_BATCH at a time, until matches
// accepts one: its dbid and info go to the outputs given (info copied into area). 1002 when
// none matches. The cursor is closed on every way out.
template <class Match>
tbs_status_t find_event(vob_vob_h_t vobh, tbs_dbid_t object, int order, stg_area_t area, tbs_dbid_t *event,
                        vob_event_info_t *info, Match &&matches) {
    ob_cursor_t *cursor = nullptr;
    tbs_dbid_t events[OBJ_FIND_EVENT_BATCH];
    // The cursor and the dbid buffer are shared by all batches, and the loop ends once
    // obj_next_evenths leaves the cursor null.
    do {
        int count = 0;
        if (const tbs_status_t status =
                obj_next_evenths(vobh, object, order, &cursor, OBJ_FIND_EVENT_BATCH, events, &count);
            status != TBS_ST_OK) {
            ob_cursor_close(vobh, &cursor);
            return status;
        }
        // Each event's info is read onto the heap first, and only a matching one is moved into the
        // caller's area.
        for (int i = 0; i < count; ++i) {
            vob_event_info_t read{};
            if (const tbs_status_t status = event_get_info(vobh, events[i], STG_AREA_HEAP, &read);
                status != TBS_ST_OK) {
                ob_cursor_close(vobh, &cursor);
                return status;
            }
            if (!matches(read)) {
                event_info_free(vobh, &read);
                continue;
            }
            tbs_status_t status = TBS_ST_OK;
            // With a heap area the heap copy is handed over as it is; another area needs
            // event_realloc, and a null info just frees the copy.
            if (info != nullptr && area != STG_AREA_HEAP) status = event_realloc(vobh, &read, area, 1);
            if (status != TBS_ST_OK || info == nullptr) {
                event_info_free(vobh, &read);
            } else {
                *info = read;
            }
            // event is set only on success, so a failed move into area leaves it untouched.
            if (status == TBS_ST_OK && event != nullptr) *event = events[i];
            const tbs_status_t closed = ob_cursor_close(vobh, &cursor);
            // A close error is returned only when the search itself succeeded.
            return status != TBS_ST_OK ? status : closed;
        }
    } while (cursor != nullptr);
    return TBS_ST_NOT_FOUND;
}

// The search in a read level of its own; the level ends normally when nothing matched.
template <class Match>
tbs_status_t find_in_level(vob_vob_h_t vobh, const char *routine, tbs_dbid_t object, int order, stg_area_t area,
                           tbs_dbid_t *event, vob_event_info_t *info, bool test_readable, Match &&matches) {
    vob_read::Level level(vobh, obj_rel::kModule, routine);
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    // With test_readable, an object the caller may not read looks like one with no matching event:
    // the level ends normally and TBS_ST_NOT_FOUND is returned.
    if (test_readable) {
        int readable = 0;
        if (const tbs_status_t status = obj_is_readable(vobh, object, 0, &readable); status != TBS_ST_OK) {
            return level.fail(status, __LINE__);
        }
        if (!readable) {
            const tbs_status_t status = level.end();
            return status != TBS_ST_OK ? status : TBS_ST_NOT_FOUND;
        }
    }
    const tbs_status_t status = find_event(vobh, object, order, area, event, info, matches);
    if (status != TBS_ST_OK && status != TBS_ST_NOT_FOUND) return level.fail(status, __LINE__);
    const tbs_status_t ended = level.end();
    return ended != TBS_ST_OK ? ended : status;
}

}  // namespace

// The batch walk, cursor and count are handled by obj_rel::next_batch; the step only asks the
// server for up to max event dbids in the given order.
extern "C" tbs_status_t obj_next_evenths(vob_vob_h_t vobh, tbs_dbid_t object, int order, ob_cursor_t **cursor,
                                         int max, tbs_dbid_t *events, int *count) {
    ob_trace_called(kTag, "obj_next_evenths");
    if (vobh == nullptr || object == 0 || cursor == nullptr || events == nullptr || count == nullptr || max <= 0) {
        if (count != nullptr) *count = 0;
        return vob_read::invalid_arg(obj_rel::kModule, "obj_next_evenths", __LINE__);
    }
    return obj_rel::next_batch(vobh, "obj_next_evenths", cursor, count,
                               [&](db_db_h_t token, db_rcursor_h_t *server, int *got) {
                                   return obj_rel::Step{
                                       db_obj_next_events(token, object, order, server, max, events, got)};
                               });
}

extern "C" tbs_status_t obj_next_events(vob_vob_h_t vobh, tbs_dbid_t object, int order, stg_area_t area,
                                        ob_cursor_t **cursor, int max, vob_event_info_t *events, int *count) {
    ob_trace_called(kTag, "obj_next_events");
    if (vobh == nullptr || object == 0 || cursor == nullptr || events == nullptr || count == nullptr || max <= 0 ||
        area == STG_AREA_NULL) {
        if (count != nullptr) *count = 0;
        return vob_read::invalid_arg(obj_rel::kModule, "obj_next_events", __LINE__);
    }
    // A batch never asks for more than OBJ_EVENTS_MAX events, whatever max is. The dbid buffer is
    // sized once and reused by every batch.
    const int wanted = max < OBJ_EVENTS_MAX ? max : OBJ_EVENTS_MAX;
    std::vector<tbs_dbid_t> dbids(static_cast<std::size_t>(wanted));
    return obj_rel::next_batch(
        vobh, "obj_next_events", cursor, count, [&](db_db_h_t token, db_rcursor_h_t *server, int *got) {
            obj_rel::Step step{db_obj_next_events(token, object, order, server, wanted, dbids.data(), got)};
            // Info is read for each dbid into the caller's area. When one read fails, the infos
            // already filled in this batch are freed.
            for (int i = 0; step.db_status == DB_OK && i < *got; ++i) {
                step.status = event_get_info(vobh, dbids[static_cast<std::size_t>(i)], area, &events[i]);
                if (step.status != TBS_ST_OK) {
                    for (int j = 0; j < i; ++j) event_info_free(vobh, &events[j]);
                }
            }
            return step;
        });
}

// first_time, second_time and flag go to the server unchanged. The record layout asked for depends
// on the feature level, which is read again for each batch.
extern "C" tbs_status_t obj_next_long_events(vob_vob_h_t vobh, tbs_dbid_t object, vob_mtype_t mtype,
                                             ob_cursor_t **cursor, int64_t first_time, int64_t second_time, int max,
                                             int flag, vob_event_long_info_t *events, int *count) {
    ob_trace_called(kTag, "obj_next_long_events");
    if (vobh == nullptr || object == 0 || cursor == nullptr || events == nullptr || count == nullptr || max <= 0) {
        if (count != nullptr) *count = 0;
        return vob_read::invalid_arg(obj_rel::kModule, "obj_next_long_events", __LINE__);
    }
    return obj_rel::next_batch(
        vobh, "obj_next_long_events", cursor, count, [&](db_db_h_t token, db_rcursor_h_t *server, int *got) {
            int level = 0;
            obj_rel::Step step{DB_OK, map_get_feature_level(vobh, &level)};
            if (step.status != TBS_ST_OK) return step;
            if (level >= kLongEventsLevel) {
                step.db_status = db_obj_next_long_events(token, object, mtype, server, first_time, second_time, max,
                                                         flag, events, got);
                return step;
            }
            // Older VOBs answer with legacy records. They are read into a temporary array of max
            // entries and converted one by one into the caller's events.
            std::vector<vob_event_legacy_long_info_t> legacy(static_cast<std::size_t>(max));
            step.db_status = db_obj_next_long_events_legacy(token, object, mtype, server, first_time, second_time,
                                                            max, flag, legacy.data(), got);
            for (int i = 0; step.db_status == DB_OK && i < *got; ++i) {
                ob_event_from_legacy(&legacy[static_cast<std::size_t>(i)], &events[i]);
            }
            return step;
        });
}

// Finds the first event of kind and gives its dbid and its info. info needs a real area, so a null
// area together with info is rejected as an invalid argument.
extern "C" tbs_status_t obj_find_event(vob_vob_h_t vobh, tbs_dbid_t object, vob_evkind_t kind, stg_area_t area,
                                       tbs_dbid_t *event, vob_event_info_t *info) {
    ob_trace_called(kTag, "obj_find_event");
    if (vobh == nullptr || object == 0) return vob_read::invalid_arg(obj_rel::kModule, "obj_find_event", __LINE__);
    if (area == STG_AREA_NULL && info != nullptr) {
        return vob_read::invalid_arg(obj_rel::kModule, "obj_find_event", __LINE__, TBS_ST_FAILED);
    }
    // Creation and checkout events are looked for from the oldest.
    const int order = kind == VOB_EVKIND_CREATE || kind == VOB_EVKIND_CHECKOUT ? 0 : 1;
    // Kinds other than creation and checkout are searched in order 1. The object must be readable,
    // or the answer is TBS_ST_NOT_FOUND.
    return find_in_level(vobh, "obj_find_event", object, order, area, event, info, true,
                         [kind](const vob_event_info_t &read) { return read.kind == kind; });
}

// Finds the first event, in order 1, whose operation is op and whose further object is further.
// Unlike obj_find_event, it does not test readability.
extern "C" tbs_status_t obj_find_md_event(vob_vob_h_t vobh, tbs_dbid_t object, vob_op_t op, tbs_dbid_t further,
                                          stg_area_t area, tbs_dbid_t *event, vob_event_info_t *info) {
    ob_trace_called(kTag, "obj_find_md_event");
    if (vobh == nullptr || object == 0) return vob_read::invalid_arg(obj_rel::kModule, "obj_find_md_event", __LINE__);
    if (area == STG_AREA_NULL && info != nullptr) {
        return vob_read::invalid_arg(obj_rel::kModule, "obj_find_md_event", __LINE__, TBS_ST_FAILED);
    }
    return find_in_level(vobh, "obj_find_md_event", object, 1, area, event, info, false,
                         [op, further](const vob_event_info_t &read) {
                             return read.op == op && read.further_dbid == further;
                         });
}
