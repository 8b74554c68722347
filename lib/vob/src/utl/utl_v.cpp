// The view side of the process layer: a view's set-work VOB list and its steps, the stream and
// current activity of a view, attaching and detaching its stream, a tried lock, and the
// invalidation of a whole view.
#include <unistd.h>

#include <climits>
#include <memory>
#include <vector>

#include "../map/vob_ob_peers.h"
#include "utl_vocab.h"
#include "../read_frame.h"
#include "dbwirelib/db_process_model_procs.h"
#include "dbwirelib/db_type_procs.h"
#include "kssvclib/grow_array.h"
#include "kssvclib/imsg.h"
#include "kssvclib/pfm.h"
#include "kssvclib/stg.h"
#include "kssvclib/sysutl.h"
#include "tbssvclib/tbs_ids.h"
#include "tbssvclib/tbs_msg.h"
#include "vobstorlib/acc_ops.h"
#include "vobstorlib/event.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/ob.h"
#include "vobstorlib/ob_vob.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_perm.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/pfl_view.h"
#include "vobstorlib/utl.h"
#include "vobstorlib/user.h"
#include "vobstorlib/utl_v.h"
#include "vobstorlib/work.h"

namespace {

// Module identity handed to every trace_called, invalid_arg and internal_error call here, so the
// traces and argument errors of all routines in this file carry the same tag.
constexpr vob_read::Module kModule{"vob/utl", "lib/vob/utl_v"};

// Dividing line of scan_view. A process VOB whose map_get_feature_level reports below 7 is
// answered through its predefined user's work items. At 7 or above it is answered through its view
// entity.
constexpr int kFeatureLevel = 7;
// Operation codes that begin_stream_write hands to acc_check_setstream: the first for
// utl_view_set_stream, the second for utl_view_unset_stream.
constexpr vob_op_t kOpSetstream = 116;
constexpr vob_op_t kOpUnsetstream = 117;
// Entries asked of each db_work_next_entries call in utl_view_remove_stream. It also sizes the
// local entries array, which is why that loop stops at it even if more are reported served.
constexpr int kWorkBatch = 4;
// Items asked of each work_next_view_items call. utl_work_get_work_items creates its growth arrays
// with this many slots and keeps at least this much room free before each call.
constexpr int kItemBatch = 5;
// Well-known object indexes for map_get_wk_obj: kWkEveryUser drives the activity scan, kWkSvMap
// the stream scan and utl_get_sv_work_objs_from_view.
constexpr int kWkEveryUser = 59;
constexpr int kWkSvMap = 60;

// Message table of every imsg_print here except the failed-call warning of utl_inval_all, which
// uses the tbs table.
const imsg_msg_table_t *catalog() { return _utl_vob_msg_table_adr(); }

// Deleter that gives a block back with stg_free, so an StgArray can own both blocks from
// stg_malloc and the handle list that utl_get_pvobs_from_view hands out.
struct StgFree {
    void operator()(void *block) const { stg_free(block); }
};
template <class T>
using StgArray = std::unique_ptr<T[], StgFree>;

// An array of count elements from the heap, null when it cannot be had.
template <class T>
StgArray<T> heap_array(size_t count) {
    // The size asked for is count times the element size. utl_setwork_in_view never asks for zero
    // elements, so a null result there can only mean no memory.
    return StgArray<T>(static_cast<T *>(stg_malloc(count * sizeof(T))));
}

// The view server's host, for messages ("" when unknown).
const char *host_of(view_handle *view) {
    // The view client's entry points are compared with null before use. When view_get_host is
    // absent or answers null, the message gets an empty host instead of a call or a null string.
    const char *host = view_get_host != nullptr ? view_get_host(view) : nullptr;
    return host != nullptr ? host : "";
}

// A set-work call of the view failed: the message naming the view server's host.
tbs_status_t setwork_failed(view_handle *view, tbs_status_t status) {
    // Prints and passes the status through unchanged, so callers can write return
    // setwork_failed(view, status) on every failing path.
    imsg_print(IMSG_ERROR, catalog(), utl_vocab::k_msg_setwork_failed, host_of(view));
    return status;
}

// The reply of view_setwork_get_vobs, given back to the view client with the object.
struct ListedVobs {
    view_handle *view;
    tbs_uuid_t *uuids = nullptr;
    u_int count = 0;
    // Set only after view_setwork_get_vobs succeeded, so the destructor frees a reply the view
    // client really gave and never the null pointer left by a failed call.
    bool held = false;

    explicit ListedVobs(view_handle *owner) : view(owner) {}
    ListedVobs(const ListedVobs &) = delete;
    ListedVobs &operator=(const ListedVobs &) = delete;
    // Runs on every return of utl_get_pvobs_from_view, the success path included, since the UUIDs
    // are needed only while the replicas are being registered.
    ~ListedVobs() {
        if (held) view_setwork_free_vobs(view, uuids, count);
    }
};

// What the view handle says of its view.
struct ViewId {
    tbs_uuid_t uuid{};
    // Both strings start as "" so that a failed view_id still leaves printable, non-null values.
    const char *host = "";
    const char *host_path = "";
};

// 1003 while the view client is not loaded.
tbs_status_t view_id(view_handle *view, ViewId *id) {
    if (view_get_uuid == nullptr || view_get_host == nullptr || view_get_host_path == nullptr) {
        return TBS_ST_NOT_APPLICABLE;
    }
    // All three entry points were checked together above, so each call here has its function
    // present; null strings from the client become "".
    id->uuid = view_get_uuid(view);
    const char *host = view_get_host(view);
    const char *host_path = view_get_host_path(view);
    id->host = host != nullptr ? host : "";
    id->host_path = host_path != nullptr ? host_path : "";
    return TBS_ST_OK;
}

// The start of attaching or detaching a stream (op): a null view, VOB or stream is an internal
// error and 1072; then the access check and what the handle says of the view.
tbs_status_t begin_stream_write(const char *routine, vob_op_t op, view_handle *view, vob_vob_h_t vobh,
                                tbs_dbid_t stream, ViewId *id) {
    vob_read::trace_called(kModule, routine);
    // A stream id of 0 counts as missing. No view call and no access check is made before the
    // arguments pass.
    if (view == nullptr || vobh == nullptr || stream == 0) return vob_read::invalid_arg(kModule, routine, __LINE__);
    // The access check comes before view_id, so a refused operation reports its own status even
    // when the view client is not loaded.
    if (const tbs_status_t status = acc_check_setstream(op, vobh); status != TBS_ST_OK) return status;
    return view_id(view, id);
}

// The view's set-work step on one VOB around steps(): begun, then ended with its cookie on
// every path, also when a failure is raised inside steps. A step that did not begin is not
// ended. The first failure.
template <class Steps>
tbs_status_t in_setwork_step(view_handle *view, vob_vob_h_t vobh, Steps &&steps) {
    int cookie = 0;
    // Begins a step on one VOB. On failure no cookie exists and steps() never runs, which is why
    // nothing is ended.
    if (const tbs_status_t status = utl_setwork_in_view(view, 1, &vobh, &cookie); status != TBS_ST_OK) {
        return status;
    }
    const tbs_status_t status = pfm::barrier_rethrow(steps, [&](tbs_status_t) {
        // Raised on: the step still ends; a raise inside the cleanup is its failure.
        (void)pfm::barrier([&] { return utl_setwork_cleanup_in_view(view, cookie); });
    });
    // The ending on the normal path, reached also when steps() returned a failure status without
    // raising.
    const tbs_status_t ended = utl_setwork_cleanup_in_view(view, cookie);
    // The status of steps() wins. If steps succeed and the ending fails, the ending's status is
    // returned; if steps fail, their status is returned whatever the ending gave.
    return status != TBS_ST_OK ? status : ended;
}

// The first work item of the predefined user (well-known index) for the view in vobh: 0 in
// *found when the VOB has no such user or no such item. A missing user record is printed as
// unreadable and fails with 1001.
tbs_status_t predefined_item(vob_vob_h_t vobh, int index, int unreadable, const tbs_uuid_t &uuid, stg_area_t area,
                             tbs_dbid_t *found) {
    *found = 0;
    // Filled by map_get_wk_obj; a value of 0 after success means the VOB holds no such predefined
    // user.
    tbs_dbid_t user = 0;
    if (map_get_wk_obj(vobh, index, &user) != TBS_ST_OK) {
        imsg_print(IMSG_ERROR, catalog(), unreadable);
        return TBS_ST_FAILED;
    }
    if (user == 0) return TBS_ST_OK;
    int count = 0;
    vob_vob_h_t *vobhs = nullptr;
    vob_work_item_t *items = nullptr;
    // Asks for one VOB, one user and the view's UUID, so the lists come back in area holding only
    // this VOB's items.
    const tbs_status_t status = utl_work_get_work_items(&uuid, 1, &vobh, &user, area, &count, &vobhs, &items);
    if (status != TBS_ST_OK) return status;
    // Only the first item's activity is used; any further items are ignored.
    if (count > 0) *found = items[0].activity;
    // Freed on success whatever the count. On failure utl_work_get_work_items has already released
    // its own arrays and left the outputs null.
    grow_array_free(vobhs);
    grow_array_free(items);
    return TBS_ST_OK;
}

// The scan of a view's process VOBs for its stream or activity. From feature level 7
// read(vobh, entity, uuid, &found) gives a VOB's answer and the first non-zero one wins; below
// it the work item of the predefined user of well-known index answers, and the last VOB with
// one wins. unreadable is the message of a list that cannot be had or a user that cannot be
// read.
template <class Read>
tbs_status_t scan_view(view_handle *view, const char *routine, int unreadable, int index, stg_area_t area,
                       vob_vob_h_t *vobh, tbs_dbid_t *result, Read &&read) {
    vob_read::trace_called(kModule, routine);
    // Outputs are cleared before the argument check, so a caller sees null and 0 after every
    // failure as well as after an empty scan.
    if (vobh != nullptr) *vobh = nullptr;
    if (result != nullptr) *result = 0;
    if (view == nullptr || vobh == nullptr || result == nullptr) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    int count = 0;
    vob_vob_h_t *listed = nullptr;
    // Adds the caller's unreadable message on top of whatever the list routine printed, then
    // passes its status on.
    if (const tbs_status_t status = utl_get_pvobs_from_view(view, &count, &listed); status != TBS_ST_OK) {
        imsg_print(IMSG_ERROR, catalog(), unreadable);
        return status;
    }
    // Owns the handle list from here on and frees it with stg_free on each return.
    const StgArray<vob_vob_h_t> vobhs(listed);
    // An empty list succeeds with null and 0 without asking the view for its UUID.
    if (count == 0) return TBS_ST_OK;
    ViewId id;
    if (const tbs_status_t status = view_id(view, &id); status != TBS_ST_OK) return status;
    for (int i = 0; i < count; ++i) {
        int level = 0;
        if (const tbs_status_t status = map_get_feature_level(vobhs[i], &level); status != TBS_ST_OK) return status;
        // The older path keeps going after a hit, so a later VOB overwrites an earlier one.
        // Example: VOBs A and B at level 6 find 11 and 0, and C at level 7 finds nothing; the
        // result is A with 11. Had B found 12, the result would be B with 12. Had C found 13, the
        // scan would stop at C with 13.
        if (level < kFeatureLevel) {
            tbs_dbid_t found = 0;
            if (const tbs_status_t status = predefined_item(vobhs[i], index, unreadable, id.uuid, area, &found);
                status != TBS_ST_OK) {
                return status;
            }
            if (found != 0) {
                *vobh = vobhs[i];
                *result = found;
            }
            continue;
        }
        tbs_dbid_t entity = 0;
        // Any failure here, not-found included, ends the whole scan; only the read callbacks
        // decide which answers pass a VOB over.
        if (const tbs_status_t status = ob_view_uuid_to_view(vobhs[i], &id.uuid, &entity); status != TBS_ST_OK) {
            return status;
        }
        tbs_dbid_t found = 0;
        // The callback gets the VOB, its view entity and the view UUID. A successful read with
        // found 0 moves on to the next VOB.
        if (const tbs_status_t status = read(vobhs[i], entity, id.uuid, &found); status != TBS_ST_OK) return status;
        if (found != 0) {
            *vobh = vobhs[i];
            *result = found;
            return TBS_ST_OK;
        }
    }
    return TBS_ST_OK;
}

// An event of the current user carrying a copy of comment, released with the object.
class CurrentEvent {
public:
    // Strings of the heap: a record never filled releases nothing.
    CurrentEvent() { info_.area = STG_AREA_HEAP; }
    CurrentEvent(const CurrentEvent &) = delete;
    CurrentEvent &operator=(const CurrentEvent &) = delete;
    // Also runs when fill failed after event_info_get_curr had filled the record, so a fetched
    // record is still released.
    ~CurrentEvent() { event_info_free(vobh_, &info_); }

    // Records vobh first so that the destructor frees against the VOB the information was read
    // from.
    tbs_status_t fill(vob_vob_h_t vobh, const char *comment) {
        vobh_ = vobh;
        if (const tbs_status_t status = event_info_get_curr(vobh, STG_AREA_HEAP, &info_); status != TBS_ST_OK) {
            return status;
        }
        // A null comment is stored as a heap copy of "", so info_.comment never holds the caller's
        // pointer.
        info_.comment = stg_area_strdup(STG_AREA_HEAP, comment != nullptr ? comment : "");
        // A failed copy reports no memory; the event read just before is released by the
        // destructor.
        return info_.comment != nullptr ? TBS_ST_OK : TBS_ST_NO_MEMORY;
    }
    const vob_event_info_t *info() const { return &info_; }

private:
    vob_vob_h_t vobh_ = nullptr;
    vob_event_info_t info_{};
};

}  // namespace

// Registers a replica handle for each VOB of the view's set-work list. Returns them in a heap
// array of *count entries, which the callers here free with stg_free through StgArray.
extern "C" tbs_status_t utl_get_pvobs_from_view(view_handle *view, int *count, vob_vob_h_t **vobhs) {
    constexpr const char *routine = "utl_get_pvobs_from_view";
    vob_read::trace_called(kModule, routine);
    if (count != nullptr) *count = 0;
    if (vobhs != nullptr) *vobhs = nullptr;
    if (view == nullptr || count == nullptr || vobhs == nullptr) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    // Both the list entry and its release entry must be present, since the reply is given back by
    // the destructor of reply.
    if (view_setwork_get_vobs == nullptr || view_setwork_free_vobs == nullptr) {
        return setwork_failed(view, TBS_ST_NOT_APPLICABLE);
    }
    ListedVobs reply(view);
    if (const tbs_status_t status = view_setwork_get_vobs(view, &reply.uuids, &reply.count); status != TBS_ST_OK) {
        return setwork_failed(view, status);
    }
    // From here on, each return, including the error returns below, frees the reply.
    reply.held = true;
    const tbs_uuid_t *uuids = reply.uuids;
    const u_int listed = reply.count;
    // An empty list succeeds with *count 0 and *vobhs null.
    if (listed == 0) return TBS_ST_OK;
    // *count is an int, so a list longer than INT_MAX cannot be reported and counts as an internal
    // error.
    if (listed > INT_MAX) return vob_read::internal_error(kModule, __LINE__);
    StgArray<vob_vob_h_t> handles = heap_array<vob_vob_h_t>(listed);
    if (!handles) return TBS_ST_NO_MEMORY;
    for (u_int i = 0; i < listed; ++i) {
        // On failure the message shows the UUID in text form and the error text. The handles
        // registered so far are not handed out, and their array is freed.
        if (const tbs_status_t status = map_register_replica(&uuids[i], nullptr, nullptr, 1, &handles[i]);
            status != TBS_ST_OK) {
            char text[TBS_ID_STR_SIZE];
            imsg_print(IMSG_ERROR, catalog(), utl_vocab::k_msg_replica_unreachable, tbs_uuid_to_str(&uuids[i], text),
                       tbs_strerror(status));
            return status;
        }
    }
    *count = static_cast<int>(listed);
    *vobhs = handles.release();
    return TBS_ST_OK;
}

// Turns the VOB handles into replica UUIDs and gives them to view_setwork_set_vobs. *cookie is
// what utl_setwork_cleanup_in_view later needs to end the step.
extern "C" tbs_status_t utl_setwork_in_view(view_handle *view, int count, const vob_vob_h_t *vobhs, int *cookie) {
    constexpr const char *routine = "utl_setwork_in_view";
    vob_read::trace_called(kModule, routine);
    if (cookie != nullptr) *cookie = 0;
    // A count of 0 may come with a null vobhs; a negative count is refused.
    if (view == nullptr || cookie == nullptr || count < 0 || (count > 0 && vobhs == nullptr)) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    // Asks for at least one element, so count 0 still gets a real block and a null result means
    // only no memory.
    StgArray<tbs_uuid_t> uuids = heap_array<tbs_uuid_t>(count > 0 ? static_cast<size_t>(count) : 1);
    if (!uuids) return TBS_ST_NO_MEMORY;
    for (int i = 0; i < count; ++i) {
        if (const tbs_status_t status = map_get_replica_uuid(vobhs[i], &uuids[i]); status != TBS_ST_OK) {
            return status;
        }
    }
    // Checked after the UUIDs were gathered, so a replica failure is reported before a missing
    // view client.
    if (view_setwork_set_vobs == nullptr) return setwork_failed(view, TBS_ST_NOT_APPLICABLE);
    // A failure of the view client is printed with the view server's host and returned unchanged.
    if (const tbs_status_t status = view_setwork_set_vobs(view, uuids.get(), static_cast<unsigned int>(count), cookie);
        status != TBS_ST_OK) {
        return setwork_failed(view, status);
    }
    return TBS_ST_OK;
}

// Ends a set-work step begun by utl_setwork_in_view, given the cookie that call produced. A
// missing view client or a failed cleanup prints the host message.
extern "C" tbs_status_t utl_setwork_cleanup_in_view(view_handle *view, int cookie) {
    constexpr const char *routine = "utl_setwork_cleanup_in_view";
    vob_read::trace_called(kModule, routine);
    if (view == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    if (view_setwork_cleanup == nullptr) return setwork_failed(view, TBS_ST_NOT_APPLICABLE);
    if (const tbs_status_t status = view_setwork_cleanup(view, cookie); status != TBS_ST_OK) {
        return setwork_failed(view, status);
    }
    return TBS_ST_OK;
}

// Below feature level 7 the scan goes through the kWkSvMap user; at or above it, through
// pfl_view_get_stream. The first VOB whose view entity has a stream wins.
extern "C" tbs_status_t utl_view_get_stream(view_handle *view, stg_area_t area, vob_vob_h_t *vobh,
                                            tbs_dbid_t *stream) {
    return scan_view(view, "utl_view_get_stream", utl_vocab::k_msg_no_view_stream, kWkSvMap, area, vobh, stream,
                     [](vob_vob_h_t each, tbs_dbid_t entity, const tbs_uuid_t &, tbs_dbid_t *found) {
                         const tbs_status_t status = pfl_view_get_stream(each, entity, found);
                         // An entity without a stream passes the VOB over.
                         return status == TBS_ST_NOT_FOUND ? TBS_ST_OK : status;
                     });
}

// The same scan for the current activity. At level 7 and above, pfl_view_get_activity is asked by
// view UUID, so the entity found by the scan is unused. Any failure of that call ends the scan.
extern "C" tbs_status_t utl_view_get_activity(view_handle *view, stg_area_t area, vob_vob_h_t *vobh,
                                              tbs_dbid_t *activity) {
    return scan_view(view, "utl_view_get_activity", utl_vocab::k_msg_no_work_objs, kWkEveryUser, area, vobh, activity,
                     [](vob_vob_h_t each, tbs_dbid_t, const tbs_uuid_t &uuid, tbs_dbid_t *found) {
                         return pfl_view_get_activity(each, &uuid, found);
                     });
}

// Attaches stream to the view in one VOB. It runs the access check and reads the view identity,
// gets the view entity from pfl_view_create, then calls pfl_view_set_stream inside a set-work step
// on that VOB.
extern "C" tbs_status_t utl_view_set_stream(view_handle *view, vob_vob_h_t vobh, tbs_dbid_t stream,
                                            const vob_event_info_t *event) {
    ViewId id;
    if (const tbs_status_t status = begin_stream_write("utl_view_set_stream", kOpSetstream, view, vobh, stream, &id);
        status != TBS_ST_OK) {
        return status;
    }
    tbs_dbid_t entity = 0;
    // Called outside the set-work step; a failure here returns before the view is asked to begin
    // one.
    if (const tbs_status_t status =
            pfl_view_create(vobh, &id.uuid, id.host, id.host_path, event, nullptr, &entity, nullptr);
        status != TBS_ST_OK) {
        return status;
    }
    return in_setwork_step(view, vobh, [&] {
        return pfl_view_set_stream(vobh, entity, stream, &id.uuid, id.host, id.host_path, event, nullptr);
    });
}

// Detaches the view's stream in one VOB. The stream argument is only checked to be non-zero;
// pfl_view_unset_stream is not given it.
extern "C" tbs_status_t utl_view_unset_stream(view_handle *view, vob_vob_h_t vobh, tbs_dbid_t stream,
                                              const vob_event_info_t *event) {
    ViewId id;
    if (const tbs_status_t status =
            begin_stream_write("utl_view_unset_stream", kOpUnsetstream, view, vobh, stream, &id);
        status != TBS_ST_OK) {
        return status;
    }
    return in_setwork_step(view, vobh, [&]() -> tbs_status_t {
        tbs_dbid_t entity = 0;
        const tbs_status_t found = ob_view_uuid_to_view(vobh, &id.uuid, &entity);
        // A VOB without an entity for this view has nothing to detach and counts as success; the
        // step is still ended.
        if (found == TBS_ST_NOT_FOUND) return TBS_ST_OK;
        if (found != TBS_ST_OK) return found;
        // Passes the host, the host path and a last flag of 1, where utl_view_remove_stream passes
        // null strings and 0.
        return pfl_view_unset_stream(vobh, entity, &id.uuid, id.host, id.host_path, event, nullptr, 1);
    });
}

// Unsets the stream of the view entity view in one VOB. With check_mastership set, it first walks
// that view's work entries. If any activity is mastered by another replica, it sets *kept to 1 and
// unsets nothing.
extern "C" tbs_status_t utl_view_remove_stream(vob_vob_h_t vobh, const tbs_uuid_t *view_uuid, tbs_dbid_t view,
                                               int check_mastership, int *kept) {
    constexpr const char *routine = "utl_view_remove_stream";
    vob_read::trace_called(kModule, routine);
    if (kept != nullptr) *kept = 0;
    if (vobh == nullptr || view_uuid == nullptr || view == 0 || kept == nullptr) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    if (check_mastership != 0) {
        tbs_dbid_t local = 0;
        // The local replica's object, compared below with the master of each activity.
        if (const tbs_status_t status = map_get_wk_obj(vobh, MAP_WKOBJ_LOCAL_REPLICA, &local); status != TBS_ST_OK) {
            return status;
        }
        // Level brackets the database reads: it starts before the cursor opens, and end, fail or
        // fail_db closes it on each way out.
        vob_read::Level level(vobh, kModule, routine);
        if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
        // 0 asks for the first batch. After each call, a non-zero cursor means more entries
        // remain; it is closed before any early return inside a batch.
        db_rcursor_h_t cursor = 0;
        // A listing left before its end gives its server cursor back.
        const auto close_cursor = [&] {
            if (cursor != 0) db_cursor_close(level.dbh(), &cursor);
        };
        do {
            db_dbid_t entries[kWorkBatch] = {};
            int served = 0;
            if (const db_status_t db_status =
                    db_work_next_entries(level.dbh(), 0, 0, view, &cursor, kWorkBatch, entries, &served);
                db_status != DB_OK) {
                return level.fail_db(db_status, __LINE__);
            }
            // Also bounded by kWorkBatch, since entries holds only that many.
            for (int i = 0; i < served && i < kWorkBatch; ++i) {
                db_dbid_t activity = 0;
                if (const db_status_t db_status =
                        db_work_get_entry(level.dbh(), entries[i], &activity, nullptr, nullptr);
                    db_status != DB_OK) {
                    close_cursor();
                    return level.fail_db(db_status, __LINE__);
                }
                // An entry without an activity cannot block the removal.
                if (activity == 0) continue;
                tbs_dbid_t master = 0;
                if (const tbs_status_t status = obj_get_master(vobh, activity, 0, &master); status != TBS_ST_OK) {
                    close_cursor();
                    return level.fail(status, __LINE__);
                }
                // Example: with local replica 5, an activity mastered by 9 sets *kept and returns
                // the status of level.end() without unsetting. Activities mastered by 5 let the
                // walk go on.
                if (master != local) {
                    close_cursor();
                    *kept = 1;
                    return level.end();
                }
            }
        } while (cursor != 0);
        // Reached when the cursor ran out and every activity was mastered locally.
        if (const tbs_status_t status = level.end(); status != TBS_ST_OK) return status;
    }
    // Both paths end here, with null host strings and event and a last flag of 0.
    return pfl_view_unset_stream(vobh, view, view_uuid, nullptr, nullptr, nullptr, nullptr, 0);
}

// Locks object for the current user unless it is locked already. *locked says whether this call
// placed the lock. An existing lock is not an error; it is handed back in *lock when the caller
// asks for it.
extern "C" tbs_status_t utl_obj_try_lock(vob_vob_h_t vobh, tbs_dbid_t object, const char *comment, int *locked,
                                         vob_lock_info_t *lock) {
    constexpr const char *routine = "utl_obj_try_lock";
    vob_read::trace_called(kModule, routine);
    // Only locked is required; it is cleared here so every later failure leaves 0.
    if (locked == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    *locked = 0;
    // Without a login name no lock is placed; the message shows the effective user id.
    const char *login = sysutl_myloginname();
    if (login == nullptr) {
        imsg_print(IMSG_ERROR, catalog(), utl_vocab::k_msg_no_login_name, static_cast<int>(geteuid()));
        return TBS_ST_FAILED;
    }
    vob_lock_info_t found{};
    // Read with heap strings; success means a lock already exists.
    const tbs_status_t read = obj_get_lock(vobh, object, STG_AREA_HEAP, &found);
    if (read == TBS_ST_OK) {
        // When lock is given, the heap strings of the found lock pass to the caller; otherwise
        // they are freed here.
        if (lock != nullptr) {
            *lock = found;
        } else {
            ob_free_lock_info(vobh, &found);
        }
        return TBS_ST_OK;
    }
    // Any failure other than no lock ends the call; only the not-found case goes on to lock.
    if (read != TBS_ST_NOT_FOUND) return read;
    CurrentEvent event;
    if (const tbs_status_t status = event.fill(vobh, comment); status != TBS_ST_OK) return status;
    // The one-entry list but holds the login name and is passed with count 1.
    char *but[] = {const_cast<char *>(login)};
    const tbs_status_t status = obj_lock(vobh, object, 0, 0, but, 1, event.info(), 1, nullptr);
    // *locked is set only when obj_lock itself succeeded.
    if (status == TBS_ST_OK) *locked = 1;
    return status;
}

// Releases the lock on object with an event of the current user carrying comment.
extern "C" tbs_status_t utl_obj_unlock(vob_vob_h_t vobh, tbs_dbid_t object, const char *comment) {
    vob_read::trace_called(kModule, "utl_obj_unlock");
    CurrentEvent event;
    if (const tbs_status_t status = event.fill(vobh, comment); status != TBS_ST_OK) return status;
    return obj_unlock(vobh, object, event.info(), 1, nullptr);
}

// Asks the view client to invalidate the view named by view_tag. A null or empty tag does nothing
// and succeeds; the operation argument is not used.
extern "C" tbs_status_t utl_inval_all(const char *view_tag, vob_op_t, int snapshot_handled) {
    if (view_tag == nullptr || *view_tag == '\0') return TBS_ST_OK;
    int snapshot = 0;
    // snapshot stays 0 when the view client is missing, so in that case only the failed-call
    // warning is printed.
    const tbs_status_t status =
        view_inval_view != nullptr ? view_inval_view(view_tag, 1, &snapshot) : TBS_ST_NOT_APPLICABLE;
    // The failure is only a warning, and its status is still returned.
    if (status != TBS_ST_OK) {
        imsg_print(IMSG_WARNING, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CALL_FAILED, "view_inval_view",
                   tbs_strerror(status));
    }
    // Printed when the view reports a snapshot that the caller said it does not handle, whether or
    // not the invalidation succeeded.
    if (snapshot != 0 && snapshot_handled == 0) {
        imsg_print(IMSG_WARNING, catalog(), utl_vocab::k_msg_snapshot_not_updated);
    }
    return status;
}

namespace {

// The caller's copies of collected work items: the VOB handles and the activity fields, in
// area (1062 without memory).
tbs_status_t hand_over(stg_area_t area, int count, const vob_vob_h_t *vobhs, const vob_work_item_t *items,
                       int *out_count, vob_vob_h_t **out_vobhs, tbs_dbid_t **activities) {
    // Zero items leave the outputs as the caller cleared them.
    if (count == 0) return TBS_ST_OK;
    auto *handles = static_cast<vob_vob_h_t *>(stg_alloc(area, sizeof(vob_vob_h_t) * static_cast<size_t>(count)));
    auto *objects = static_cast<tbs_dbid_t *>(stg_alloc(area, sizeof(tbs_dbid_t) * static_cast<size_t>(count)));
    if (handles == nullptr || objects == nullptr) {
        // A partial result is freed here only for the heap area.
        if (area == STG_AREA_HEAP) {
            stg_free(handles);
            stg_free(objects);
        }
        return TBS_ST_NO_MEMORY;
    }
    for (int i = 0; i < count; ++i) {
        handles[i] = vobhs[i];
        // Only the activity field of each item is copied.
        objects[i] = items[i].activity;
    }
    *out_count = count;
    *out_vobhs = handles;
    *activities = objects;
    return TBS_ST_OK;
}

// The work items of uuid for users (one per VOB) handed over as hand_over does; the
// collector's arrays are released.
tbs_status_t collect_objects(const tbs_uuid_t &uuid, int count, const vob_vob_h_t *vobhs, const tbs_dbid_t *users,
                             stg_area_t area, int *out_count, vob_vob_h_t **out_vobhs, tbs_dbid_t **activities) {
    int found = 0;
    vob_vob_h_t *item_vobhs = nullptr;
    vob_work_item_t *items = nullptr;
    // The intermediate lists use the heap whatever area the caller chose. hand_over then copies
    // them into area, and they are freed either way.
    if (const tbs_status_t status =
            utl_work_get_work_items(&uuid, count, vobhs, users, STG_AREA_HEAP, &found, &item_vobhs, &items);
        status != TBS_ST_OK) {
        return status;
    }
    const tbs_status_t status = hand_over(area, found, item_vobhs, items, out_count, out_vobhs, activities);
    grow_array_free(item_vobhs);
    grow_array_free(items);
    return status;
}

// Deleter for the view handle opened by utl_get_my_work_objs. It calls view_free_handle only when
// the view client provides it.
struct ViewRelease {
    void operator()(view_handle *view) const {
        if (view_free_handle != nullptr) view_free_handle(view);
    }
};

}  // namespace

// For each of count VOBs, collects the work items that work_next_view_items gives for users[i] and
// view_uuid, in growth arrays of area. *out_items holds them in VOB order and *out_vobhs the VOB
// of each; the callers here free both with grow_array_free.
extern "C" tbs_status_t utl_work_get_work_items(const tbs_uuid_t *view_uuid, int count, const vob_vob_h_t *vobhs,
                                                const tbs_dbid_t *users, stg_area_t area, int *out_count,
                                                vob_vob_h_t **out_vobhs, vob_work_item_t **out_items) {
    constexpr const char *routine = "utl_work_get_work_items";
    vob_read::trace_called(kModule, routine);
    if (out_count != nullptr) *out_count = 0;
    if (out_vobhs != nullptr) *out_vobhs = nullptr;
    if (out_items != nullptr) *out_items = nullptr;
    // A count of 0 with null lists is allowed and returns two empty arrays rather than nulls.
    if (view_uuid == nullptr || count < 0 || (count > 0 && (vobhs == nullptr || users == nullptr)) ||
        area == STG_AREA_NULL || out_count == nullptr || out_vobhs == nullptr || out_items == nullptr) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    // Both arrays start with kItemBatch slots and grow together, so index k of each describes the
    // same item.
    auto *handles = static_cast<vob_vob_h_t *>(grow_array_create(area, sizeof(vob_vob_h_t), kItemBatch));
    auto *items = static_cast<vob_work_item_t *>(grow_array_create(area, sizeof(vob_work_item_t), kItemBatch));
    const auto release = [&] {
        grow_array_free(handles);
        grow_array_free(items);
    };
    // The release lambda frees whichever of the two was created.
    if (handles == nullptr || items == nullptr) {
        release();
        return TBS_ST_NO_MEMORY;
    }
    size_t total = 0;
    for (int i = 0; i < count; ++i) {
        ob_cursor_t *cursor = nullptr;
        do {
            // Keeps room for a full batch before each call. Example: capacity 5 and total 3 leave
            // 2, which is less than 5, so both arrays are reserved to 3 + 5 + 1 = 9.
            if (grow_array_capacity(items) - total < kItemBatch) {
                auto *more_handles = static_cast<vob_vob_h_t *>(grow_array_reserve(handles, total + kItemBatch + 1));
                // A failed reserve keeps the old pointer, so release() still frees the original
                // array.
                if (more_handles != nullptr) handles = more_handles;
                auto *more_items = static_cast<vob_work_item_t *>(grow_array_reserve(items, total + kItemBatch + 1));
                if (more_items != nullptr) items = more_items;
                if (more_handles == nullptr || more_items == nullptr) {
                    // An open cursor of this VOB is closed before giving up.
                    if (cursor != nullptr) ob_cursor_close(vobhs[i], &cursor);
                    release();
                    return TBS_ST_NO_MEMORY;
                }
            }
            int got = 0;
            // Writes at most kItemBatch items at items + total, into the room ensured above.
            if (work_next_view_items(vobhs[i], users[i], view_uuid, &cursor, kItemBatch, items + total, &got) !=
                TBS_ST_OK) {
                if (cursor != nullptr) ob_cursor_close(vobhs[i], &cursor);
                imsg_print(IMSG_ERROR, catalog(), utl_vocab::k_msg_no_work_objs);
                release();
                return TBS_ST_FAILED;
            }
            // Each item fetched from this VOB gets this VOB's handle at the same index.
            for (int j = 0; j < got; ++j) handles[total + static_cast<size_t>(j)] = vobhs[i];
            total += static_cast<size_t>(got);
        } while (cursor != nullptr);
    }
    *out_count = static_cast<int>(total);
    *out_vobhs = handles;
    *out_items = items;
    return TBS_ST_OK;
}

// Opens the view by its tag, lists its process VOBs and finds the current user in each. Returns
// the activities of that user's work items for view_uuid, with the VOB of each, in arrays of area.
extern "C" tbs_status_t utl_get_my_work_objs(const char *view_tag, const tbs_uuid_t *view_uuid, stg_area_t area,
                                             int *count, vob_vob_h_t **vobhs, tbs_dbid_t **activities) {
    constexpr const char *routine = "utl_get_my_work_objs";
    vob_read::trace_called(kModule, routine);
    if (count != nullptr) *count = 0;
    if (vobhs != nullptr) *vobhs = nullptr;
    if (activities != nullptr) *activities = nullptr;
    if (view_tag == nullptr || view_uuid == nullptr || area == STG_AREA_NULL || count == nullptr || vobhs == nullptr ||
        activities == nullptr) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    // Without the view client there is no handle to open.
    if (view_get_handle_by_tag == nullptr) return TBS_ST_NOT_APPLICABLE;
    view_handle *opened = nullptr;
    if (const tbs_status_t status = view_get_handle_by_tag(view_tag, 1, &opened); status != TBS_ST_OK) return status;
    // From here on, every return frees the view handle.
    const std::unique_ptr<view_handle, ViewRelease> view(opened);
    int listed = 0;
    vob_vob_h_t *pvobs = nullptr;
    if (const tbs_status_t status = utl_get_pvobs_from_view(view.get(), &listed, &pvobs); status != TBS_ST_OK) {
        imsg_print(IMSG_ERROR, catalog(), utl_vocab::k_msg_no_work_objs);
        return status;
    }
    const StgArray<vob_vob_h_t> list(pvobs);
    // With no process VOBs the call succeeds with 0 and null outputs.
    if (listed == 0) return TBS_ST_OK;
    std::vector<tbs_dbid_t> users(static_cast<size_t>(listed));
    for (int i = 0; i < listed; ++i) {
        // One user per VOB, in list order, which is how utl_work_get_work_items pairs them.
        if (user_lookup_curr(list[i], 0, &users[static_cast<size_t>(i)]) != TBS_ST_OK) {
            imsg_print(IMSG_ERROR, catalog(), utl_vocab::k_msg_no_work_objs);
            return TBS_ST_FAILED;
        }
    }
    return collect_objects(*view_uuid, listed, list.get(), users.data(), area, count, vobhs, activities);
}

// Lists the view's process VOBs and keeps those holding the kWkSvMap user. Returns the activity
// fields of that user's work items for the view's UUID, with the VOB of each, in arrays of area.
extern "C" tbs_status_t utl_get_sv_work_objs_from_view(view_handle *view, stg_area_t area, int *count,
                                                       vob_vob_h_t **vobhs, tbs_dbid_t **streams) {
    constexpr const char *routine = "utl_get_sv_work_objs_from_view";
    vob_read::trace_called(kModule, routine);
    if (count != nullptr) *count = 0;
    if (vobhs != nullptr) *vobhs = nullptr;
    if (streams != nullptr) *streams = nullptr;
    if (view == nullptr || area == STG_AREA_NULL || count == nullptr || vobhs == nullptr || streams == nullptr) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    int listed = 0;
    vob_vob_h_t *pvobs = nullptr;
    if (const tbs_status_t status = utl_get_pvobs_from_view(view, &listed, &pvobs); status != TBS_ST_OK) {
        imsg_print(IMSG_ERROR, catalog(), utl_vocab::k_msg_no_view_stream);
        return status;
    }
    const StgArray<vob_vob_h_t> list(pvobs);
    // Sized to the full list; slots beyond the kept part go unused.
    std::vector<tbs_dbid_t> users(static_cast<size_t>(listed));
    // A VOB without the mapping user is dropped, the last of the list taking its place.
    for (int i = 0; i < listed;) {
        // The moved VOB is examined again at the same i, so its user is read into users[i] on that
        // pass and users never needs moving. Example: A, B and C with no user in B become A and C
        // with listed 2.
        if (map_get_wk_obj(list[i], kWkSvMap, &users[static_cast<size_t>(i)]) != TBS_ST_OK) {
            imsg_print(IMSG_ERROR, catalog(), utl_vocab::k_msg_no_view_stream);
            return TBS_ST_FAILED;
        }
        if (users[static_cast<size_t>(i)] != 0) {
            ++i;
            continue;
        }
        --listed;
        list[i] = list[listed];
    }
    // If every VOB was dropped, or none was listed, the call succeeds with 0 and null outputs
    // without reading the view's UUID.
    if (listed == 0) return TBS_ST_OK;
    ViewId id;
    // The UUID comes from the handle; view_id fails when the view client is not loaded.
    if (const tbs_status_t status = view_id(view, &id); status != TBS_ST_OK) return status;
    return collect_objects(id.uuid, listed, list.get(), users.data(), area, count, vobhs, streams);
}
