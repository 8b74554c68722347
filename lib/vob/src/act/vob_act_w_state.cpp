// Public moves of an activity between states: the requested move under a process-engine
// session, with the undoing of set-work and the waiting/ready refresh after it, and the
// automatic start of a ready activity.
#include <string>
#include <vector>

#include "../map/vob_ob_peers.h"
#include "../vob_call.h"
#include "act_w.h"
#include "../proc/proceng_guard.h"
#include "tbssvclib/tbs_ids.h"
#include "vobstorlib/act_dep.h"
#include "vobstorlib/lib.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_selector.h"
#include "vobstorlib/state.h"
#include "vobstorlib/utl_v.h"
#include "vobstorlib/vob_act.h"
#include "vobstorlib/vob_utl_client.h"
#include "vobstorlib/work.h"
#include "xdrlib/rgy.h"

namespace {

constexpr vob_read::Module kModule{"vob", "lib/vob/vob_act_w"};
// Engine operation kinds: a transition, a jump.
constexpr int kEngineChangeState = 10;
constexpr int kEngineJumpState = 11;
// Item selector kinds: the current and the new state, their types' names.
constexpr uint32_t kItemCurrentState = 4;
constexpr uint32_t kItemNewState = 5;
constexpr uint32_t kItemCurrentStateType = 6;
constexpr uint32_t kItemNewStateType = 7;
// Work items are fetched kWorkBatch at a time. Names use kNameSize, and registry tags and
// selectors use kTagSize.
constexpr int kWorkBatch = 32;
constexpr size_t kNameSize = 256;
constexpr size_t kTagSize = 1024;

// "vob" texts of the public move.
constexpr int kMsgNoStateName = 52;
constexpr int kMsgNoCurrentState = 53;
constexpr int kMsgNoStateType = 55;
constexpr int kMsgNoStateTypeName = 56;
// "vob/act" texts.
constexpr int kMsgCantAutoStart = 35;
constexpr int kMsgUnsetworked = 52;
constexpr int kMsgHasCheckouts = 69;
constexpr int kMsgCheckoutsUnknown = 70;

// Records the state's name and its type's name in the session under the two kinds.
tbs_status_t describe_state(proceng_sess_t *session, vob_vob_h_t vobh, tbs_dbid_t state, uint32_t name_kind,
                            uint32_t type_kind) {
    char name[kNameSize] = "";
    // Each of the three reads prints its own message with the VOB name and error text, then
    // returns at once. A failure after the first selection leaves the session with the name but
    // not the type name.
    if (const tbs_status_t status = obj_get_name_sil(vobh, state, sizeof name, name); status != TBS_ST_OK) {
        imsg_print(IMSG_ERROR, _vob_vob_msg_table_adr(), kMsgNoStateName, map_get_any_vob_name(vobh),
                   tbs_strerror(status));
        return status;
    }
    if (const tbs_status_t status = proceng_add_item_sel(session, name_kind, 0, name); status != TBS_ST_OK) {
        return status;
    }
    tbs_dbid_t type = 0;
    // The state's type is fetched as an object so that its name can be read the same way as the
    // state's.
    if (const tbs_status_t status = map_obj_get_type(vobh, state, &type); status != TBS_ST_OK) {
        imsg_print(IMSG_ERROR, _vob_vob_msg_table_adr(), kMsgNoStateType, name, map_get_any_vob_name(vobh),
                   tbs_strerror(status));
        return status;
    }
    char type_name[kNameSize] = "";
    if (const tbs_status_t status = obj_get_name_sil(vobh, type, sizeof type_name, type_name); status != TBS_ST_OK) {
        imsg_print(IMSG_ERROR, _vob_vob_msg_table_adr(), kMsgNoStateTypeName, name, map_get_any_vob_name(vobh),
                   tbs_strerror(status));
        return status;
    }
    return proceng_add_item_sel(session, type_kind, 0, type_name);
}

// The tag of the view from the registry of views, or its uuid as text.
std::string view_tag_of(const tbs_uuid_t &view) {
    char tag[kTagSize] = "";
    rgy_cursor_t cursor = nullptr;
    rgy_entry_t entry = nullptr;
    u_int count = 0;
    // Only one entry is requested. When none matches or its tag cannot be read, tag stays empty
    // and the uuid text is used, so a view missing from the registry still gets printable text.
    if (rgy_findbyuuid_entry(RGY_CLASS_VIEW_TAG, nullptr, 0, RGY_ITEM_VIEW_UUID, &view, &cursor, 1, &entry, &count) ==
            TBS_ST_OK &&
        count > 0) {
        if (rgy_getstring_from_entry(entry, RGY_ITEM_TAG, sizeof tag, tag) != TBS_ST_OK) tag[0] = '\0';
        // The entry is released only when one was returned; the cursor is closed on every path.
        rgy_delete_entry(entry);
    }
    rgy_close_cursor(cursor);
    if (tag[0] == '\0') tbs_uuid_to_str(&view, tag);
    return tag;
}

// Every work item of the activity removed, each view's set-work step ended and the removal
// printed; *undone tells whether there was any. A failed removal ends the walk.
tbs_status_t undo_setwork(vob_vob_h_t vobh, tbs_dbid_t activity, const char *view_tag, const vob_event_info_t *event,
                          bool *undone) {
    // All items are gathered before any is removed, so no removal happens while the cursor is
    // open. A failing batch call closes an open cursor and returns with nothing removed. With
    // kWorkBatch 32, 70 items need at least three calls.
    std::vector<vob_work_item_t> items;
    ob_cursor_t *cursor = nullptr;
    do {
        vob_work_item_t batch[kWorkBatch] = {};
        int count = 0;
        if (const tbs_status_t status = vob_act_next_work(vobh, activity, &cursor, kWorkBatch, batch, &count);
            status != TBS_ST_OK) {
            if (cursor != nullptr) ob_cursor_close(vobh, &cursor);
            return status;
        }
        items.insert(items.end(), batch, batch + count);
    } while (cursor != nullptr);
    for (const vob_work_item_t &item : items) {
        // The tag is looked up before the removal, for the message printed after it.
        const std::string tag = view_tag_of(item.view_uuid);
        if (const tbs_status_t status =
                vob_work_unset_user(vobh, item.user, &item.view_uuid, 1, &activity, view_tag, event);
            status != TBS_ST_OK) {
            return status;
        }
        *undone = true;
        // undone turns true after the first successful removal, so a later failure still leaves it
        // set. The view cleanup below runs only when both handle functions are present and the
        // view is found, and its status is ignored.
        view_handle *view = nullptr;
        if (view_get_handle_by_uuid != nullptr &&
            view_get_handle_by_uuid(&item.view_uuid, "", "", 1, &view) == TBS_ST_OK && view != nullptr) {
            (void)utl_setwork_cleanup_in_view(view, 0);
            if (view_free_handle != nullptr) view_free_handle(view);
        }
        // The message names the activity, the user and the view tag; both names come from
        // act_w_name_of with the same size.
        imsg_print(IMSG_PLAIN, _act_vob_msg_table_adr(), kMsgUnsetworked,
                   act_w_name_of(vobh, activity, kNameSize).c_str(), act_w_name_of(vobh, item.user, kNameSize).c_str(),
                   tag.c_str());
    }
    return TBS_ST_OK;
}

// The warning about checked-out versions of a completing activity; the move goes on.
void warn_checkouts(vob_vob_h_t vobh, tbs_dbid_t activity) {
    // The call yields a count and how many entries were unavailable. A failed call or any
    // unavailable entry prints the "unknown" warning instead, and a count of zero prints nothing.
    int count = 0;
    int unavailable = 0;
    const tbs_status_t status =
        vob_utl_get_change_set(vobh, activity, 1, nullptr, 1, nullptr, nullptr, &count, &unavailable);
    if (status != TBS_ST_OK || unavailable > 0) {
        imsg_print(IMSG_WARNING, _act_vob_msg_table_adr(), kMsgCheckoutsUnknown);
        return;
    }
    if (count == 0) return;
    char selector[kTagSize] = "";
    // An unreadable selector still lets the warning print, with empty text.
    if (obj_get_selector(vobh, activity, sizeof selector, selector) != TBS_ST_OK) selector[0] = '\0';
    imsg_print(IMSG_WARNING, _act_vob_msg_table_adr(), kMsgHasCheckouts, selector);
}

}  // namespace

extern "C" tbs_status_t vob_act_change_state(vob_vob_h_t vobh, tbs_dbid_t activity, tbs_dbid_t new_state, int jump,
                                             const char *view_tag, const vob_event_info_t *event) {
    return vob_barrier("vob_act_change_state", vobh, [&]() -> tbs_status_t {
        // current is filled in the describe callback and read again in the work callback. The work
        // step therefore relies on the describe step having run and succeeded first.
        tbs_dbid_t current = 0;
        // jump picks the engine operation: nonzero gives kEngineJumpState and zero gives
        // kEngineChangeState. The same flag goes on to validation and to act_change_state.
        return proceng_guard::run(
            vobh, jump != 0 ? kEngineJumpState : kEngineChangeState, VOB_MTYPE_ACTIVITY, activity, view_tag, event,
            [&](proceng_sess_t *session) -> tbs_status_t {
                // The new state is described before the current one, so a failure on the new
                // state's names stops the call before the current state is fetched.
                if (const tbs_status_t status =
                        describe_state(session, vobh, new_state, kItemNewState, kItemNewStateType);
                    status != TBS_ST_OK) {
                    return status;
                }
                if (const tbs_status_t status = act_get_state(vobh, activity, &current); status != TBS_ST_OK) {
                    imsg_print(IMSG_ERROR, _vob_vob_msg_table_adr(), kMsgNoCurrentState, map_get_any_vob_name(vobh),
                               tbs_strerror(status));
                    return status;
                }
                return describe_state(session, vobh, current, kItemCurrentState, kItemCurrentStateType);
            },
            [&]() -> tbs_status_t {
                if (const tbs_status_t status = act_validate_new_state(vobh, activity, new_state, jump);
                    status != TBS_ST_OK) {
                    return status;
                }
                int new_kind = 0;
                int current_kind = 0;
                // Both kinds are needed before anything changes, and a failure on either returns
                // with no work item touched.
                tbs_status_t status = state_get_sttype_wkobj(vobh, new_state, &new_kind);
                if (status == TBS_ST_OK) status = state_get_sttype_wkobj(vobh, current, &current_kind);
                if (status != TBS_ST_OK) return status;
                bool undone = false;
                // A move to any kind but active first ends set-work for every view of the
                // activity. For example, active to complete removes the work items, and undone
                // being true then skips the checkout warning.
                if (new_kind != STATE_KIND_ACTIVE) {
                    if (status = undo_setwork(vobh, activity, view_tag, event, &undone); status != TBS_ST_OK) {
                        return status;
                    }
                }
                // Compared by kind, so that a state type below "complete" warns too.
                if (!undone && new_kind == STATE_KIND_COMPLETE && current_kind != STATE_KIND_COMPLETE) {
                    warn_checkouts(vobh, activity);
                }
                // The state changes only after validation, set-work removal and the warning, so a
                // removal failure leaves the activity in its old state.
                if (status = act_change_state(vobh, activity, new_state, jump, event, nullptr); status != TBS_ST_OK) {
                    return status;
                }
                // The move has committed: the refresh does not decide the result.
                (void)act_check_ready_wait_dependencies(vobh, activity, event);
                return TBS_ST_OK;
            });
    });
}

extern "C" tbs_status_t vob_act_auto_trans_active(vob_vob_h_t vobh, tbs_dbid_t activity, const char *view_tag,
                                                  const vob_event_info_t *event, int *moved) {
    return vob_barrier("vob_act_auto_trans_active", vobh, [&]() -> tbs_status_t {
        // moved is checked and cleared first, so each early return leaves it 0.
        if (moved == nullptr) return vob_read::invalid_arg(kModule, "vob_act_auto_trans_active", __LINE__);
        *moved = 0;
        vob_activity_info_t info{};
        if (const tbs_status_t status =
                act_get_info(vobh, activity, ACT_FETCH_STATE | ACT_FETCH_PROCDEF, STG_AREA_HEAP, &info, nullptr,
                             nullptr);
            status != TBS_ST_OK) {
            return status;
        }
        // The state and the process-definition uuid are copied out before the info is freed.
        const tbs_dbid_t current = info.state;
        const tbs_uuid_t procdef_uuid = info.procdef_uuid;
        (void)act_free_info(vobh, &info);
        int kind = 0;
        if (const tbs_status_t status = state_get_sttype_wkobj(vobh, current, &kind); status != TBS_ST_OK) {
            return status;
        }
        // Only a ready activity moves; any other kind returns success with moved still 0.
        if (kind != STATE_KIND_READY) return TBS_ST_OK;
        tbs_dbid_t active = 0;
        tbs_status_t status = act_find_first_active_state(vobh, activity, &procdef_uuid, &active);
        // The move goes through the public vob_act_change_state with jump 0. It gets its own
        // change-state session, set-work handling and dependency refresh.
        if (status == TBS_ST_OK) status = vob_act_change_state(vobh, activity, active, 0, view_tag, event);
        if (status != TBS_ST_OK) {
            char name[kNameSize] = "";
            // The failure message is printed only when the activity's name can be read; the status
            // is returned either way.
            if (map_obj_get_name(vobh, activity, sizeof name, name) == TBS_ST_OK) {
                imsg_print(IMSG_ERROR, _act_vob_msg_table_adr(), kMsgCantAutoStart, name);
            }
            return status;
        }
        *moved = 1;
        return TBS_ST_OK;
    });
}
