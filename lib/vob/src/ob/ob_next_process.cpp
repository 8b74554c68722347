// Whole-VOB listings of the process layer: activities (by selectors, by date-time stamp) and
// work items.
#include <algorithm>
#include <vector>

#include "../read_frame.h"
#include "dbwirelib/db_admin_procs.h"
#include "dbwirelib/db_checkout_procs.h"
#include "dbwirelib/db_process_model_procs.h"
#include "tbssvclib/tbs_ids.h"
#include "ob_next_internal.h"
#include "vobstorlib/act.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/ob_next.h"
#include "vobstorlib/utl.h"
#include "vobstorlib/ver.h"

namespace {

// Lists process-layer objects in cursor batches: activities chosen by selectors or by date-time
// stamp, work items and checkouts. Each reader passes a lambda to ob_next_batch, and the two
// activity readers share activity_batch, which sends the object's own type when no type is given.
// The work and checkout readers first turn an optional view uuid into a dbid with find_view, where
// an unknown view ends the iteration instead of failing it, then expand the dbids the server
// returns into full records. ob_next_activities can then narrow a batch with keep_role_activities.
constexpr const char *kTag = OB_NEXT_TAG;
constexpr const char *kSource = "lib/vob/ob_next_process";
constexpr vob_read::Module kModule{kTag, kSource};
// Upper bounds on the scratch dbid buffers: a larger max is clamped, so a max of 500 reads at most
// 128 work entries or 1024 checkouts.
constexpr int kWorkBatch = 128;
constexpr int kCheckoutBatch = 1024;
constexpr int kAnyUserIndex = 41;      // the predefined user "AnyUser"

// The type to send: the given one, or the object's own when only the object is given.
tbs_status_t resolve_type(vob_vob_h_t vobh, tbs_dbid_t type, tbs_dbid_t object, tbs_dbid_t *resolved) {
    *resolved = type;
    // A nonzero type is sent unchanged even when an object is given; type 0 with object 7 sends
    // object 7's type, and type 0 with no object sends 0.
    if (type != 0 || object == 0) return TBS_ST_OK;
    return map_obj_get_type(vobh, object, resolved);
}

// While tracing, a given dbid must be of the meta type; else an internal error, 1001.
tbs_status_t check_kind(vob_vob_h_t vobh, tbs_dbid_t dbid, vob_mtype_t wanted, const char *routine) {
    // The check runs only while trace level 1 is on for the tag; otherwise any dbid passes, and 0
    // always passes.
    if (dbid == 0 || !imsg_should_trace(kTag, 1)) return TBS_ST_OK;
    vob_mtype_t mtype = 0;
    if (const tbs_status_t status = map_obj_get_mtype(vobh, dbid, &mtype); status != TBS_ST_OK) return status;
    if (mtype == wanted) return TBS_ST_OK;
    tbs_log_int_error(kTag, _vob_vob_msg_table_adr(), VOB_MSG_OP_NOT_SUPPORTED, kSource, __LINE__, 0, routine,
                      utl_mtype_to_str(mtype));
    return TBS_ST_FAILED;
}

// The uuid of a view registered in the VOB (its registration read as ob_view_get_info does).
db_status_t view_uuid(db_db_h_t token, db_dbid_t view, tbs_uuid_t *uuid) {
    // The buffer sizes go along so that db_view_get keeps host and path within them; only the uuid
    // is used.
    char host[256];
    char path[1024];
    return db_view_get(token, view, uuid, sizeof host, host, sizeof path, path);
}

// One batch of an activity reader: procedure(token, type to send, server cursor, served).
template <class Procedure>
tbs_status_t activity_batch(vob_vob_h_t vobh, const char *routine, tbs_dbid_t type, tbs_dbid_t object,
                            ob_cursor_t **cursor, int *count, Procedure procedure) {
    // The type is resolved again on every batch, after the read transaction has opened.
    return ob_next_batch(vobh, routine, DB_AREA_MAIN, cursor, count, [&](db_db_h_t token, db_rcursor_h_t *server) {
        tbs_dbid_t sent_type = 0;
        if (const tbs_status_t status = resolve_type(vobh, type, object, &sent_type); status != TBS_ST_OK) {
            return ObBatch::failure(status, __LINE__);
        }
        ObBatch batch;
        if (const db_status_t db_status = procedure(token, sent_type, server, &batch.served); db_status != DB_OK) {
            return ObBatch::db_failure(db_status, __LINE__);
        }
        return batch;
    });
}

// The role filter: keeps, in order, the activities assigned to "AnyUser" alone whose role
// user holds. The end of the iteration stays the server's, so a batch may come back empty.
tbs_status_t keep_role_activities(vob_vob_h_t vobh, tbs_dbid_t user, tbs_dbid_t *activities, int *count) {
    tbs_dbid_t any_user = 0;
    if (const tbs_status_t status = map_get_wk_obj(vobh, kAnyUserIndex, &any_user); status != TBS_ST_OK) {
        *count = 0;
        return status;
    }
    // Works in place by compacting kept dbids to the front. If 5 were served and the 2nd and 5th
    // are kept, they move to indexes 0 and 1 and count becomes 2. Any failure sets count to 0.
    int kept = 0;
    for (int i = 0; i < *count; ++i) {
        vob_activity_info_t info{};
        // The info is fetched on the heap and freed as soon as the user list and role have been
        // read from it.
        if (const tbs_status_t status = act_get_info(vobh, activities[i], ACT_FETCH_USERS | ACT_FETCH_ROLE, STG_AREA_HEAP, &info,
                                                     nullptr, nullptr);
            status != TBS_ST_OK) {
            *count = 0;
            return status;
        }
        // Only activities whose user list is exactly AnyUser are checked for the role. Every other
        // activity is dropped because has stays 0.
        const bool anyone = info.users_count == 1 && info.users[0] == any_user;
        const tbs_dbid_t role = info.role;
        act_free_info(vobh, &info);
        int has = 0;
        if (anyone) {
            if (const tbs_status_t status = act_user_has_role(vobh, activities[i], user, role, 1, &has);
                status != TBS_ST_OK) {
                *count = 0;
                return status;
            }
        }
        if (has) activities[kept++] = activities[i];
    }
    *count = kept;
    return TBS_ST_OK;
}

// A null pointer counts as nil, so callers may omit the view.
bool is_nil(const tbs_uuid_t *uuid) {
    const tbs_uuid_t nil{};
    return uuid == nullptr || tbs_uuid_eq(uuid, &nil);
}

// The dbid of a view (0 for a null or nil uuid: every view). false with *answer set when the
// batch ends here: a view the VOB does not know ends the iteration, another failure fails it.
bool find_view(db_db_h_t token, const tbs_uuid_t *view, db_dbid_t *dbid, ObBatch *answer) {
    *dbid = 0;
    if (is_nil(view)) return true;
    const db_status_t db_status = db_view_find(token, view, dbid);
    if (db_status == DB_OK) return true;
    // An unknown view yields a batch that has not failed but is marked unregistered. ob_batch_step
    // then closes the cursor and returns a count of 0.
    if (db_status != DB_NOT_FOUND) {
        *answer = ObBatch::db_failure(db_status, __LINE__);
    } else {
        *answer = ObBatch{};
        answer->unregistered = true;
    }
    return false;
}

}  // namespace

extern "C" tbs_status_t ob_next_activities_by_dtsm(vob_vob_h_t vobh, int flag, int64_t stamp, tbs_dbid_t first,
                                                   tbs_dbid_t type, tbs_dbid_t object, tbs_dbid_t second,
                                                   tbs_dbid_t third, tbs_dbid_t fourth, int second_flag,
                                                   ob_cursor_t **cursor, int max, tbs_dbid_t *activities,
                                                   int *count) {
    return activity_batch(vobh, "ob_next_activities_by_dtsm", type, object, cursor, count,
                          [&](db_db_h_t token, tbs_dbid_t sent_type, db_rcursor_h_t *server, int *served) {
                              return db_next_order_activities(token, flag, stamp, first, sent_type, object, second,
                                                              third, fourth, second_flag, server, max, activities,
                                                              served);
                          });
}

extern "C" tbs_status_t ob_next_activities(vob_vob_h_t vobh, tbs_dbid_t first, tbs_dbid_t type, tbs_dbid_t object,
                                           tbs_dbid_t second, uint32_t selector, tbs_dbid_t role_user,
                                           tbs_dbid_t third, int flag, ob_cursor_t **cursor, int max,
                                           tbs_dbid_t *activities, int *count) {
    const tbs_status_t status =
        activity_batch(vobh, "ob_next_activities", type, object, cursor, count,
                       [&](db_db_h_t token, tbs_dbid_t sent_type, db_rcursor_h_t *server, int *served) {
                           return db_activity_next_entries(token, sent_type, selector, object, first, second, third,
                                                           flag, server, max, activities, served);
                       });
    // The filter runs after the cursor has been settled on the server's served count. It changes
    // only the count handed back, so an empty result does not end the iteration.
    if (status != TBS_ST_OK || role_user == 0) return status;
    return keep_role_activities(vobh, role_user, activities, count);
}

extern "C" tbs_status_t ob_next_work(vob_vob_h_t vobh, tbs_dbid_t user, const tbs_uuid_t *view, tbs_dbid_t activity,
                                     ob_cursor_t **cursor, int max, vob_work_item_t *items, int *count) {
    constexpr const char *kRoutine = "ob_next_work";
    // Arguments are checked before ob_next_batch, so a bad call is neither traced nor touches the
    // cursor.
    if (vobh == nullptr || cursor == nullptr || items == nullptr || count == nullptr) {
        if (count != nullptr) *count = 0;
        return vob_read::invalid_arg(kModule, kRoutine, __LINE__);
    }
    return ob_next_batch(vobh, kRoutine, DB_AREA_MAIN, cursor, count, [&](db_db_h_t token, db_rcursor_h_t *server) {
        // Checks that the user and the activity are of their meta types, which only happens while
        // tracing.
        for (const auto &[dbid, mtype] : {std::pair{user, VOB_MTYPE_USER}, std::pair{activity, VOB_MTYPE_ACTIVITY}}) {
            if (const tbs_status_t status = check_kind(vobh, dbid, mtype, kRoutine); status != TBS_ST_OK) {
                return ObBatch::failure(status, __LINE__);
            }
        }
        db_dbid_t view_dbid = 0;
        if (ObBatch unknown; !find_view(token, view, &view_dbid, &unknown)) return unknown;
        // max is clamped to between 0 and 128, so a negative max reads no entries.
        std::vector<db_dbid_t> entries(static_cast<size_t>(std::clamp(max, 0, kWorkBatch)));
        ObBatch batch;
        if (const db_status_t db_status = db_work_next_entries(token, activity, user, view_dbid, server,
                                                               static_cast<int>(entries.size()), entries.data(),
                                                               &batch.served);
            db_status != DB_OK) {
            return ObBatch::db_failure(db_status, __LINE__);
        }
        for (int i = 0; i < batch.served; ++i) {
            vob_work_item_t &item = items[i];
            item = vob_work_item_t{};
            db_dbid_t entry_view = 0;
            // Each work entry is expanded with a separate read of its activity, user and view.
            if (const db_status_t db_status = db_work_get_entry(token, entries[static_cast<size_t>(i)], &item.activity,
                                                                &item.user, &entry_view);
                db_status != DB_OK) {
                return ObBatch::db_failure(db_status, __LINE__);
            }
            // Entries in the requested view reuse the caller's uuid instead of reading the view
            // registration again. Every other entry, or every entry when no view is given, reads
            // its view's uuid.
            if (view_dbid != 0 && entry_view == view_dbid) {
                item.view_uuid = *view;
            } else if (const db_status_t db_status = view_uuid(token, entry_view, &item.view_uuid);
                       db_status != DB_OK) {
                return ObBatch::db_failure(db_status, __LINE__);
            }
        }
        return batch;
    });
}

extern "C" tbs_status_t ob_next_ckouts(vob_vob_h_t vobh, const tbs_uuid_t *view, ob_cursor_t **cursor, int max,
                                       ver_ckout_info_t *checkouts, int *count) {
    constexpr const char *kRoutine = "ob_next_ckouts";
    if (vobh == nullptr || cursor == nullptr || checkouts == nullptr || count == nullptr) {
        if (count != nullptr) *count = 0;
        return vob_read::invalid_arg(kModule, kRoutine, __LINE__);
    }
    return ob_next_batch(vobh, kRoutine, DB_AREA_MAIN, cursor, count, [&](db_db_h_t token, db_rcursor_h_t *server) {
        db_dbid_t view_dbid = 0;
        if (ObBatch unknown; !find_view(token, view, &view_dbid, &unknown)) return unknown;
        // max is clamped to between 0 and 1024 before the server is asked.
        std::vector<db_dbid_t> found(static_cast<size_t>(std::clamp(max, 0, kCheckoutBatch)));
        ObBatch batch;
        if (const db_status_t db_status = db_next_ckouts(token, 0, view_dbid, server, static_cast<int>(found.size()),
                                                         found.data(), &batch.served);
            db_status != DB_OK) {
            return ObBatch::db_failure(db_status, __LINE__);
        }
        for (int i = 0; i < batch.served; ++i) {
            // The caller's records are filled one by one; on a failure the batch fails and the
            // records already written are left as they are.
            if (const tbs_status_t status = ver_ckout_get_info(vobh, found[static_cast<size_t>(i)], &checkouts[i]);
                status != TBS_ST_OK) {
                return ObBatch::failure(status, __LINE__);
            }
        }
        return batch;
    });
}
