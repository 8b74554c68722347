// Public hyperlink writes: creation and deletion under the trigger session of the operation
// (none for the process layer's types), with the views' caches refreshed after them.
#include <string>
#include <vector>

#include "../map/vob_ob_peers.h"
#include "../vob_call.h"
#include "../vob_triggers.h"
#include "hlink_internal.h"
#include "vobstorlib/act_dep.h"
#include "vobstorlib/branch.h"
#include "vobstorlib/hlink_w.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_selector.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/trig.h"
#include "vobstorlib/type.h"
#include "vobstorlib/ver.h"
#include "vobstorlib/vob_hlink.h"
#include "vobstorlib/vob_type.h"

namespace vob_hlink_w {

// Passed to vob_read::invalid_arg, together with the routine name and __LINE__, when an argument
// check in the two wk entry points fails.
constexpr vob_read::Module kModule{"vob", "lib/vob/vob_hlink_w"};
// kOpMkhlink is the op given to obj_inval_obj after a creation, and kOpRmhlink the one given after
// a deletion.
constexpr vob_op_t kOpMkhlink = 21;
constexpr vob_op_t kOpRmhlink = 25;
// Compared with the index that obj_find_wkobj gives for a hyperlink type; a match makes the write
// first pass may_touch_change.
constexpr int kWkChange = 25;
constexpr size_t kSelectorSize = 1024;
constexpr size_t kViewTagSize = 256;

// Hyperlink types that implement the process layer run without a trigger session.
bool process_layer_index(int index) {
    // True for 23, 25 to 32, 53, 66 to 69 and 75 to 77, so 24 and 33 give false. kWkChange (25)
    // falls inside this set, so a change hyperlink skips the trigger session after its
    // may_touch_change check. Index 0 gives false, so triggers run.
    return index == 23 || (index >= 25 && index <= 32) || index == 53 || (index >= 66 && index <= 69) ||
           (index >= 75 && index <= 77);
}

// The tag of the process's current view, else of the working directory's view; empty when
// there is none.
std::string view_tag() {
    // Each lookup function is checked against nullptr before it is called, so a missing one falls
    // through to the next; the buffer is passed with its own size.
    char tag[kViewTagSize] = "";
    if (view_current_view_info != nullptr &&
        view_current_view_info(tag, sizeof tag, nullptr, 0, nullptr, 0, nullptr, 0, nullptr) == TBS_ST_OK) {
        return tag;
    }
    if (view_cdview_view_info != nullptr &&
        view_cdview_view_info(tag, sizeof tag, nullptr, 0, nullptr, 0, nullptr, 0, nullptr) == TBS_ST_OK) {
        return tag;
    }
    // Both lookups absent or failing yield an empty string, which or_null turns into a null tag
    // for the type lookup and the trigger.
    return {};
}

// The returned pointer refers into text and is valid only while text lives; in create_genl the
// local tag outlives every use.
const char *or_null(const std::string &text) { return text.empty() ? nullptr : text.c_str(); }

// The hyperlink's info record, released when the object goes.
class Info {
public:
    Info() = default;
    Info(const Info &) = delete;
    Info &operator=(const Info &) = delete;
    // Frees only after a successful read, so a failed hlink_get_info leaves nothing to release.
    // Copying is deleted so the record is freed exactly once.
    ~Info() {
        if (read_) hlink_free_hlink_info(&info_);
    }
    // Reads into the heap area with 0 in the fourth position, as the public vob_hlink_get_info
    // does; read_ records whether the destructor must free.
    tbs_status_t read(vob_vob_h_t vobh, tbs_dbid_t hlink) {
        const tbs_status_t status = hlink_get_info(vobh, hlink, STG_AREA_HEAP, 0, &info_);
        read_ = status == TBS_ST_OK;
        return status;
    }
    tbs_status_t read_by_handle(vob_vob_h_t vobh, tbs_dbid_t handle) {
        const tbs_status_t status = hlink_hlinkh_get_info(vobh, handle, STG_AREA_HEAP, 1, &info_);
        read_ = status == TBS_ST_OK;
        return status;
    }
    // Both accessors return the record even after a failed read, where it stays value-initialized;
    // every caller returns on a bad status before using it.
    const hlink_info_t &operator*() const { return info_; }
    const hlink_info_t *operator->() const { return &info_; }

private:
    hlink_info_t info_{};
    bool read_ = false;
};

// Change hyperlinks are the change set of a process VOB's activities and may be written
// directly there; a project VOB's change sets own theirs.
tbs_status_t may_touch_change(vob_vob_h_t vobh, vob_vob_h_t activity_vobh, tbs_dbid_t type) {
    // The VOB type is taken from activity_vobh: create_genl passes its own vobh there, and
    // delete_genl passes the hyperlink's from-end VOB.
    int vob_type = 0;
    if (const tbs_status_t status = hlink_internal::change_vob_type(activity_vobh, &vob_type); status != TBS_ST_OK) {
        return status;
    }
    // Only a process VOB lets the write go on; any other VOB type ends in the error below.
    if (vob_type == MAP_VOB_PROCESS) return TBS_ST_OK;
    char selector[kSelectorSize] = "";
    // The selector is used only in the message. If it cannot be read, the buffer holds the
    // not-available text from the message table.
    if (obj_get_selector(vobh, type, sizeof selector, selector) != TBS_ST_OK) {
        imsg_snprintf(selector, sizeof selector, _hlink_vob_msg_table_adr(), HLINK_MSG_TYPE_NOT_AVAILABLE);
    }
    imsg_print(IMSG_ERROR, _hlink_vob_msg_table_adr(), HLINK_MSG_CHANGE_NOT_DIRECT, selector);
    return TBS_ST_FAILED;
}

// The object whose caches a hyperlink end refreshes: a version's or branch's element, else
// the object itself.
tbs_status_t object_to_invalidate(vob_vob_h_t vobh, tbs_dbid_t object, vob_mtype_t *mtype, tbs_dbid_t *out) {
    *out = object;
    // *out is preset to object, so a failed mtype lookup or any other object kind leaves the
    // object itself; *mtype stays unchanged when the lookup fails.
    if (const tbs_status_t status = map_obj_get_mtype(vobh, object, mtype); status != TBS_ST_OK) return status;
    // Three version kinds and a branch are mapped to their element, for example a version id is
    // swapped for its element's id before caches are refreshed.
    if (*mtype == VOB_MTYPE_DIR_VERSION || *mtype == VOB_MTYPE_DO_VERSION || *mtype == VOB_MTYPE_VERSION) {
        return ver_get_elem(vobh, object, out);
    }
    if (*mtype == VOB_MTYPE_BRANCH) return branch_get_elem(vobh, object, out);
    return TBS_ST_OK;
}

// After a write of a hyperlink with op: an activity at its to-end is readied, then the end's
// caches are refreshed for both paths.
tbs_status_t refresh_end(vob_vob_h_t vobh, tbs_dbid_t object, bool to_end, const char *path, const char *other_path,
                         vob_op_t op, const vob_event_info_t *event) {
    // A null handle or a zero object counts as success with nothing done, so a hyperlink with no
    // second end can be passed through unchecked.
    if (vobh == nullptr || object == 0) return TBS_ST_OK;
    vob_mtype_t mtype = 0;
    tbs_dbid_t invalidated = 0;
    if (const tbs_status_t status = object_to_invalidate(vobh, object, &mtype, &invalidated); status != TBS_ST_OK) {
        return status;
    }
    // Only an activity at the to-end is readied, and before any cache is touched, so a failed
    // act_ready_wait_trans returns with nothing refreshed.
    if (mtype == VOB_MTYPE_ACTIVITY && to_end) {
        if (const tbs_status_t status = act_ready_wait_trans(vobh, object, event); status != TBS_ST_OK) return status;
    }
    (void)obj_inval_obj(vobh, invalidated, path, op, 1);
    if (other_path != nullptr) (void)obj_inval_obj(vobh, invalidated, other_path, op, 1);
    return TBS_ST_OK;
}

// The hyperlink type of name in vobh, made from a global definition when there is one.
tbs_status_t type_by_name(vob_vob_h_t vobh, const char *name, const std::string &tag, tbs_dbid_t *type) {
    // existed is filled but not used; the type is found or made either way under
    // TYPE_AUTO_ANNOUNCE.
    int existed = 0;
    return vob_type_auto_mktype(vobh, name, VOB_MTYPE_HLINK_TYPE, TYPE_AUTO_ANNOUNCE, or_null(tag), &existed, type);
}

// The creation body.
tbs_status_t create_genl(vob_vob_h_t vobh, tbs_dbid_t first, tbs_dbid_t home_type, const char *first_text,
                         const char *type_name, vob_vob_h_t other_vobh, tbs_dbid_t second, tbs_dbid_t other_type,
                         const char *second_text, int to_first, int unidirectional, int type_acquire, int internal,
                         const char *path, const char *other_path, const vob_event_info_t *event, tbs_dbid_t *hlink) {
    // *hlink is zeroed first, so every early return leaves 0.
    if (hlink != nullptr) *hlink = 0;
    const std::string tag = view_tag();
    // A zero home_type means the type is found or made by type_name in vobh.
    if (home_type == 0) {
        if (const tbs_status_t status = type_by_name(vobh, type_name, tag, &home_type); status != TBS_ST_OK) {
            return status;
        }
    }
    // Within one VOB the same type serves both ends and overrides any other_type passed. Across
    // VOBs the type is looked up only when none was given, the other end exists and the link is
    // not unidirectional.
    if (other_vobh == vobh) {
        other_type = home_type;
    } else if (other_type == 0 && other_vobh != nullptr && unidirectional == 0) {
        if (const tbs_status_t status = type_by_name(other_vobh, type_name, tag, &other_type); status != TBS_ST_OK) {
            return status;
        }
    }
    int index = 0;
    if (const tbs_status_t status = obj_find_wkobj(vobh, home_type, &index); status != TBS_ST_OK) return status;
    if (index == kWkChange) {
        if (const tbs_status_t status = may_touch_change(vobh, vobh, home_type); status != TBS_ST_OK) return status;
    }
    // A Session is made even for process-layer types; for those, neither trig_mkhlink nor fire_pre
    // runs, but fire_post at the end is still called.
    vob_triggers::Session triggers(vobh);
    if (!process_layer_index(index)) {
        if (const tbs_status_t status =
                trig_mkhlink(vobh, first, home_type, first_text, other_vobh, second, other_type, second_text, to_first,
                             unidirectional, path, other_path, or_null(tag), event, triggers.slot());
            status != TBS_ST_OK) {
            return status;
        }
        // The pre-triggers fire before hlink_create, so a failing trigger or check stops the call
        // before anything is written.
        if (const tbs_status_t status = triggers.fire_pre(); status != TBS_ST_OK) return status;
    }
    tbs_dbid_t made = 0;
    if (const tbs_status_t status =
            hlink_create(vobh, first, home_type, first_text, other_vobh, second, other_type, second_text, to_first,
                         unidirectional, type_acquire, 0, 0, internal, event, nullptr, &made);
        status != TBS_ST_OK) {
        return status;
    }
    // The first end counts as the to-end when to_first is nonzero; with to_first 1, an activity at
    // first is readied, and one at second is not.
    if (const tbs_status_t status =
            refresh_end(vobh, first, to_first != 0, path, other_path, kOpMkhlink, event);
        status != TBS_ST_OK) {
        return status;
    }
    // The second end gets the opposite to_end flag; with a null other_vobh or a zero second this
    // step does nothing.
    if (const tbs_status_t status =
            refresh_end(other_vobh, second, to_first == 0, path, other_path, kOpMkhlink, event);
        status != TBS_ST_OK) {
        return status;
    }
    // The post-triggers and the *hlink output come only after both refreshes succeed. A failing
    // refresh returns its status with the hyperlink already made and *hlink still 0.
    triggers.fire_post(made);
    if (hlink != nullptr) *hlink = made;
    return TBS_ST_OK;
}

// The deletion body.
tbs_status_t delete_genl(vob_vob_h_t vobh, tbs_dbid_t hlink, int internal, const char *path,
                         const vob_event_info_t *event) {
    // The record is read before deletion because its ends are needed after the hyperlink is gone;
    // the destructor frees it on every return path.
    Info info;
    if (const tbs_status_t status = info.read(vobh, hlink); status != TBS_ST_OK) return status;
    int index = 0;
    // A zero from_type leaves index 0, which matches neither kWkChange nor a process-layer index,
    // so the trigger session runs.
    if (info->from_type != 0) {
        if (const tbs_status_t status = obj_find_wkobj(vobh, info->from_type, &index); status != TBS_ST_OK) {
            return status;
        }
    }
    if (index == kWkChange && info->from_vobh != nullptr) {
        if (const tbs_status_t status = may_touch_change(vobh, info->from_vobh, info->from_type);
            status != TBS_ST_OK) {
            return status;
        }
    }
    vob_triggers::Session triggers(vobh);
    if (!process_layer_index(index)) {
        if (const tbs_status_t status = trig_rmhlink(vobh, hlink, path, event, triggers.slot()); status != TBS_ST_OK) {
            return status;
        }
        if (const tbs_status_t status = triggers.fire_pre(); status != TBS_ST_OK) return status;
    }
    // The positional flags are passed through to hlink_delete as they stand, with internal from
    // the caller.
    if (const tbs_status_t status = hlink_delete(vobh, hlink, 0, 0, 1, internal, 0, event, nullptr, 1);
        status != TBS_ST_OK) {
        return status;
    }
    // The hyperlink is gone: the views' caches are refreshed as far as they can be.
    (void)refresh_end(info->from_vobh, info->from_obj, false, path, nullptr, kOpRmhlink, event);
    // The from-end result is dropped, but a failed to-end refresh is returned and skips fire_post.
    if (const tbs_status_t status = refresh_end(info->to_vobh, info->to_obj, true, path, nullptr, kOpRmhlink, event);
        status != TBS_ST_OK) {
        return status;
    }
    triggers.fire_post(hlink);
    return TBS_ST_OK;
}

// The deletion through one arrow. A hyperlink whose object and ends can all be reached goes
// as the public deletion does (its checks and triggers); only a broken one is removed as an
// internal write without a session.
tbs_status_t hlinkh_delete(vob_vob_h_t vobh, tbs_dbid_t handle, const char *path, const vob_event_info_t *event) {
    Info info;
    if (const tbs_status_t status = info.read_by_handle(vobh, handle); status != TBS_ST_OK) return status;
    // All four conditions must hold: a known home VOB and no unavailable flag on the hyperlink or
    // either end.
    const bool reachable = info->hlink_vobh != nullptr && info->hlink_unavailable == 0 &&
                           info->from_unavailable == 0 && info->to_unavailable == 0;
    // The reachable case deletes by the hyperlink's id in its own home VOB (hlink_vobh), which may
    // differ from vobh.
    if (reachable) return delete_genl(info->hlink_vobh, info->hlink, 0, path, event);
    // The broken case deletes by handle, with a zero hyperlink id and 1 in the internal position.
    if (const tbs_status_t status = hlink_delete(vobh, 0, handle, 0, 1, 1, 0, event, nullptr, 1);
        status != TBS_ST_OK) {
        return status;
    }
    (void)refresh_end(info->from_vobh, info->from_obj, false, path, nullptr, kOpRmhlink, event);
    // As in delete_genl, only the to-end refresh's status is returned.
    return refresh_end(info->to_vobh, info->to_obj, true, path, nullptr, kOpRmhlink, event);
}

}  // namespace vob_hlink_w

extern "C" tbs_status_t vob_hlink_create_genl(vob_vob_h_t vobh, tbs_dbid_t first, tbs_dbid_t home_type,
                                              const char *first_text, const char *type_name, vob_vob_h_t other_vobh,
                                              tbs_dbid_t second, tbs_dbid_t other_type, const char *second_text,
                                              int to_first, int unidirectional, int type_acquire, int internal,
                                              const char *path, const char *other_path,
                                              const vob_event_info_t *event, tbs_dbid_t *hlink) {
    // When there is no other end, the two-handle barrier gets vobh twice.
    return vob_barrier_two("vob_hlink_create_genl", vobh, other_vobh != nullptr ? other_vobh : vobh, [&] {
        return vob_hlink_w::create_genl(vobh, first, home_type, first_text, type_name, other_vobh, second,
                                        other_type, second_text, to_first, unidirectional, type_acquire, internal,
                                        path, other_path, event, hlink);
    });
}

// Same as the genl form with internal set to 0, and it goes through that form's barrier.
extern "C" tbs_status_t vob_hlink_create(vob_vob_h_t vobh, tbs_dbid_t first, tbs_dbid_t home_type,
                                         const char *first_text, const char *type_name, vob_vob_h_t other_vobh,
                                         tbs_dbid_t second, tbs_dbid_t other_type, const char *second_text,
                                         int to_first, int unidirectional, int type_acquire, const char *path,
                                         const char *other_path, const vob_event_info_t *event, tbs_dbid_t *hlink) {
    return vob_hlink_create_genl(vobh, first, home_type, first_text, type_name, other_vobh, second, other_type,
                                 second_text, to_first, unidirectional, type_acquire, 0, path, other_path, event,
                                 hlink);
}

extern "C" tbs_status_t vob_hlink_create_wk(vob_vob_h_t vobh, tbs_dbid_t from, vob_vob_h_t other_vobh, tbs_dbid_t to,
                                            int index, const char *path, const char *other_path,
                                            const vob_event_info_t *event, tbs_dbid_t *hlink) {
    constexpr const char *routine = "vob_hlink_create_wk";
    // Arguments are checked before entering the barrier; the index must be one that
    // hlink_internal::is_hltype_index accepts.
    if (vobh == nullptr || from == 0 || other_vobh == nullptr || to == 0 || !hlink_internal::is_hltype_index(index)) {
        return vob_read::invalid_arg(vob_hlink_w::kModule, routine, __LINE__);
    }
    return vob_barrier_two(routine, vobh, other_vobh, [&]() -> tbs_status_t {
        tbs_dbid_t home_type = 0;
        tbs_dbid_t other_type = 0;
        // wk_types resolves both ends' types from the index, so create_genl never looks up a type
        // by name here.
        if (const tbs_status_t status = hlink_internal::wk_types(vobh, other_vobh, index, &home_type, &other_type);
            status != TBS_ST_OK) {
            return status;
        }
        // Runs with no texts or type name, to_first and unidirectional 0, and internal 1.
        return vob_hlink_create_genl(vobh, from, home_type, nullptr, nullptr, other_vobh, to, other_type, nullptr, 0,
                                     0, 0, 1, path, other_path, event, hlink);
    });
}

// Unlike create_genl, this path opens no trigger session, runs no may_touch_change check and
// readies no activity; it calls trace, end_call and handle_raise itself.
extern "C" tbs_status_t vob_hlink_create_genl_usebls(vob_vob_h_t vobh, tbs_dbid_t from, tbs_dbid_t home_type,
                                                     const char *from_text, vob_vob_h_t *other_vobhs,
                                                     const tbs_dbid_t *tos, const tbs_dbid_t *other_types, int count,
                                                     const char *to_text, int to_first, int unidirectional,
                                                     int type_acquire, int internal, const char *path,
                                                     const char *other_path, const vob_event_info_t *event,
                                                     tbs_dbid_t *hlinks) {
    vobcall::trace_called("vob_hlink_create_genl_usebls");
    try {
        (void)vob_hlink_w::view_tag();
        tbs_status_t status = hlink_create_usebls(vobh, from, home_type, from_text, other_vobhs, tos, count,
                                                  other_types, to_text, to_first, unidirectional, type_acquire, 0, 0,
                                                  internal, event, nullptr, hlinks);
        if (status != TBS_ST_OK) return status;
        vob_mtype_t mtype = 0;
        tbs_dbid_t invalidated = 0;
        // Refresh failures are ignored; both path and other_path are used for the from-end's
        // mapped object.
        if (vob_hlink_w::object_to_invalidate(vobh, from, &mtype, &invalidated) == TBS_ST_OK) {
            (void)obj_inval_obj(vobh, invalidated, path, vob_hlink_w::kOpMkhlink, 1);
            (void)obj_inval_obj(vobh, invalidated, other_path, vob_hlink_w::kOpMkhlink, 1);
        }
        // Each target i is refreshed in its own VOB, other_vobhs[i], with the same two paths.
        for (int i = 0; i < count; ++i) {
            if (vob_hlink_w::object_to_invalidate(other_vobhs[i], tos[i], &mtype, &invalidated) == TBS_ST_OK) {
                (void)obj_inval_obj(other_vobhs[i], invalidated, path, vob_hlink_w::kOpMkhlink, 1);
                (void)obj_inval_obj(other_vobhs[i], invalidated, other_path, vob_hlink_w::kOpMkhlink, 1);
            }
        }
        // end_call runs for vobh first, then for each other handle, and the loop stops at the
        // first status that is not OK.
        status = vobcall::end_call(vobh, TBS_ST_OK);
        for (int i = 0; status == TBS_ST_OK && i < count; ++i) status = vobcall::end_call(other_vobhs[i], TBS_ST_OK);
        return status;
    } catch (...) {
        vobcall::handle_raise(vobh, __LINE__);
        for (int i = 0; i < count; ++i) vobcall::handle_raise(other_vobhs[i], __LINE__);
        throw;
    }
}

extern "C" tbs_status_t vob_hlink_create_wk_usebls(vob_vob_h_t vobh, tbs_dbid_t from, vob_vob_h_t *other_vobhs,
                                                   const tbs_dbid_t *tos, int count, int index, const char *path,
                                                   const char *other_path, const vob_event_info_t *event,
                                                   tbs_dbid_t *hlinks) {
    constexpr const char *routine = "vob_hlink_create_wk_usebls";
    vobcall::trace_called(routine);
    // With count 0 or less the arrays may be null; otherwise every handle must be non-null and
    // every target nonzero.
    bool complete = vobh != nullptr && from != 0 && (count <= 0 || (other_vobhs != nullptr && tos != nullptr));
    for (int i = 0; complete && i < count; ++i) complete = other_vobhs[i] != nullptr && tos[i] != 0;
    if (!complete) {
        return vob_read::invalid_arg(vob_hlink_w::kModule, routine, __LINE__);
    }
    // An empty batch succeeds without creating anything, and hlinks is left untouched.
    if (count <= 0) return TBS_ST_OK;
    tbs_dbid_t home_type = 0;
    // One other-end type is kept per target. home_type is rewritten by each wk_types call, so the
    // value from the last target is the one used.
    std::vector<tbs_dbid_t> other_types(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        if (const tbs_status_t status = hlink_internal::wk_types(vobh, other_vobhs[i], index, &home_type,
                                                                 &other_types[static_cast<std::size_t>(i)]);
            status != TBS_ST_OK) {
            return status;
        }
    }
    // Passes internal 1 with no texts, the same as the single wk form.
    return vob_hlink_create_genl_usebls(vobh, from, home_type, nullptr, other_vobhs, tos, other_types.data(), count,
                                        nullptr, 0, 0, 0, 1, path, other_path, event, hlinks);
}

extern "C" tbs_status_t vob_hlink_delete_genl(vob_vob_h_t vobh, tbs_dbid_t hlink, int internal, const char *path,
                                              const vob_event_info_t *event) {
    return vob_barrier("vob_hlink_delete_genl", vobh,
                       [&] { return vob_hlink_w::delete_genl(vobh, hlink, internal, path, event); });
}

extern "C" tbs_status_t vob_hlink_delete(vob_vob_h_t vobh, tbs_dbid_t hlink, const char *path,
                                         const vob_event_info_t *event) {
    // The plain deletion passes internal 0; the pfl form below passes 1 and otherwise runs the
    // same way.
    return vob_hlink_delete_genl(vobh, hlink, 0, path, event);
}

extern "C" tbs_status_t vob_hlink_delete_pfl(vob_vob_h_t vobh, tbs_dbid_t hlink, const char *path,
                                             const vob_event_info_t *event) {
    return vob_hlink_delete_genl(vobh, hlink, 1, path, event);
}

extern "C" tbs_status_t vob_hlink_hlinkh_delete(vob_vob_h_t vobh, tbs_dbid_t handle, const char *path,
                                                const vob_event_info_t *event) {
    // Deletes through a hyperlink handle rather than an id; the barrier is keyed on the caller's
    // vobh even when the hyperlink lives in another VOB.
    return vob_barrier("vob_hlink_hlinkh_delete", vobh,
                       [&] { return vob_hlink_w::hlinkh_delete(vobh, handle, path, event); });
}
