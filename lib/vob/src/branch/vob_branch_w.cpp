// Public branch writes: deletion, type change, reservation, each under the call barrier with
// its trigger session and the invalidation of the view's caches.
#include "../vob_call.h"
#include "../vob_triggers.h"
#include "kssvclib/fileutl.h"
#include "kssvclib/verid.h"
#include "vobstorlib/branch.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/obj_pname.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/vob_branch.h"
#include "vobstorlib/vob_utl_check.h"

namespace vob_branch_w {

// These operation codes are handed to vob_utl_pfl_elem_op_check and obj_inval_obj. The change-type
// path checks with kOpCheckout but invalidates with kOpChtype.
constexpr vob_op_t kOpCheckout = 10;
constexpr vob_op_t kOpRmbranch = 15;
constexpr vob_op_t kOpChtype = 18;
constexpr vob_op_t kOpReserve = 37;
constexpr vob_op_t kOpUnreserve = 41;
// Path-name flags of the snapshot test after a branch deletion.
constexpr unsigned kWebPnameFlags = 0x131;
// This size is passed to obj_to_pname_flags; the local buffer is one byte larger than the length
// the callee is given.
constexpr size_t kWebPnameSize = 1023;

// The branch's element, whose meta type must be readable.
tbs_status_t branch_element(vob_vob_h_t vobh, tbs_dbid_t branch, tbs_dbid_t *element) {
    // The element read can fail on its own, and its status is returned before the meta-type lookup
    // runs.
    if (const tbs_status_t status = branch_get_elem(vobh, branch, element); status != TBS_ST_OK) return status;
    vob_mtype_t mtype = VOB_MTYPE_NONE;
    // The meta type is read only to test that it can be read, and mtype itself is discarded. The
    // helper therefore succeeds exactly when both lookups do.
    return map_obj_get_mtype(vobh, *element, &mtype);
}

// A snapshot view is updated after a branch deletion only under the web prompt, and only when
// the element has a path name in the view.
int snapshot_update_after_delete(vob_vob_h_t vobh, tbs_dbid_t element, const char *view_tag) {
    // Without the web prompt, no path lookup is made and the answer is 0.
    if (ks_web_hvprompt() == 0) return 0;
    char pname[kWebPnameSize + 1];
    // A failed lookup is not an error here: any status other than success just yields 0, meaning
    // no snapshot update.
    return obj_to_pname_flags(vobh, element, view_tag, nullptr, kWebPnameFlags, kWebPnameSize, pname) == TBS_ST_OK
               ? 1
               : 0;
}

}  // namespace vob_branch_w

extern "C" tbs_status_t vob_branch_delete(vob_vob_h_t vobh, tbs_dbid_t branch, const char *view_tag,
                                          const vob_event_info_t *event) {
    return vob_barrier("vob_branch_delete", vobh, [&]() -> tbs_status_t {
        using namespace vob_branch_w;
        tbs_dbid_t element = 0;
        tbs_dbid_t brtype = 0;
        // The element is read up front and kept, because the invalidation after the deletion needs
        // it.
        if (const tbs_status_t status = branch_element(vobh, branch, &element); status != TBS_ST_OK) return status;
        if (const tbs_status_t status = map_obj_get_type(vobh, branch, &brtype); status != TBS_ST_OK) return status;
        // The branch's own type, not the element, is checked against the rmbranch operation.
        if (const tbs_status_t status = vob_utl_pfl_elem_op_check(vobh, brtype, 0, kOpRmbranch); status != TBS_ST_OK) {
            return status;
        }
        // The order is fixed: trig_rmbranch fills the session's slot, the pre-operation triggers
        // fire, and then the branch is deleted. The first failure returns at once, so neither
        // invalidation nor the post triggers happen.
        vob_triggers::Session triggers(vobh);
        tbs_status_t status = trig_rmbranch(vobh, branch, view_tag, event, triggers.slot());
        if (status == TBS_ST_OK) status = triggers.fire_pre();
        if (status == TBS_ST_OK) status = branch_delete(vobh, branch, event, 1);
        if (status != TBS_ST_OK) return status;
        const int update = snapshot_update_after_delete(vobh, element, view_tag);
        // The last argument is the inverse of the snapshot test. For example, with the web prompt
        // on and a path found, update is 1 and 0 is passed; in every other case 1 is passed.
        obj_inval_obj(vobh, element, view_tag, kOpRmbranch, update != 0 ? 0 : 1);
        // The post-trigger status is not kept, so once the deletion has succeeded the call reports
        // success.
        triggers.fire_post(0);
        return TBS_ST_OK;
    });
}

extern "C" tbs_status_t vob_branch_change_type(vob_vob_h_t vobh, tbs_dbid_t branch, tbs_dbid_t new_type,
                                               const char *view_tag, const vob_event_info_t *event) {
    return vob_barrier("vob_branch_change_type", vobh, [&]() -> tbs_status_t {
        using namespace vob_branch_w;
        tbs_dbid_t element = 0;
        if (const tbs_status_t status = branch_element(vobh, branch, &element); status != TBS_ST_OK) return status;
        // The new type, not the current one, is checked, and it is checked against the checkout
        // operation code.
        if (const tbs_status_t status = vob_utl_pfl_elem_op_check(vobh, new_type, 0, kOpCheckout);
            status != TBS_ST_OK) {
            return status;
        }
        vob_triggers::Session triggers(vobh);
        tbs_status_t status = trig_branch_chtype(vobh, branch, new_type, view_tag, event, triggers.slot());
        if (status == TBS_ST_OK) status = triggers.fire_pre();
        if (status == TBS_ST_OK) status = branch_change_type(vobh, branch, new_type, event, nullptr);
        if (status != TBS_ST_OK) return status;
        // Both the element and the branch itself are invalidated, whereas the other writes
        // invalidate only the element.
        obj_inval_obj(vobh, element, view_tag, kOpChtype, 1);
        obj_inval_obj(vobh, branch, view_tag, kOpChtype, 1);
        // Only this write hands the branch to the post triggers; the others pass 0.
        triggers.fire_post(branch);
        return TBS_ST_OK;
    });
}

extern "C" tbs_status_t vob_branch_reserve(vob_vob_h_t vobh, tbs_dbid_t branch, const char *view_host,
                                           const char *view_stg_path, const tbs_uuid_t *view_uuid,
                                           const char *view_tag, const vob_event_info_t *event) {
    return vob_barrier("vob_branch_reserve", vobh, [&]() -> tbs_status_t {
        tbs_dbid_t element = 0;
        if (const tbs_status_t status = vob_branch_w::branch_element(vobh, branch, &element); status != TBS_ST_OK) {
            return status;
        }
        vob_triggers::Session triggers(vobh);
        tbs_status_t status =
            trig_reserve(vobh, branch, view_tag, view_host, view_stg_path, view_uuid, event, triggers.slot());
        if (status == TBS_ST_OK) status = triggers.fire_pre();
        // The view's host, storage path and uuid go to the reservation as given, with the trailing
        // argument null as in the change-type and unreserve calls.
        if (status == TBS_ST_OK) status = branch_reserve(vobh, branch, view_host, view_stg_path, view_uuid, event, nullptr);
        if (status != TBS_ST_OK) return status;
        obj_inval_obj(vobh, element, view_tag, vob_branch_w::kOpReserve, 1);
        triggers.fire_post(0);
        return TBS_ST_OK;
    });
}

extern "C" tbs_status_t vob_branch_unreserve_int(vob_vob_h_t vobh, tbs_dbid_t branch, const char *view_host,
                                                 const char *view_stg_path, const tbs_uuid_t *view_uuid,
                                                 const char *view_tag, const vob_event_info_t *event,
                                                 const char *trigger_view_tag) {
    return vob_barrier("vob_branch_unreserve_int", vobh, [&]() -> tbs_status_t {
        tbs_dbid_t element = 0;
        if (const tbs_status_t status = vob_branch_w::branch_element(vobh, branch, &element); status != TBS_ST_OK) {
            return status;
        }
        // A null or empty view tag counts as absent. In that case the trigger gets
        // trigger_view_tag instead, and no cache is invalidated after the unreserve.
        const bool have_tag = view_tag != nullptr && view_tag[0] != '\0';
        vob_triggers::Session triggers(vobh);
        tbs_status_t status = trig_unreserve(vobh, branch, have_tag ? view_tag : trigger_view_tag, view_host,
                                             view_stg_path, view_uuid, event, triggers.slot());
        if (status == TBS_ST_OK) status = triggers.fire_pre();
        if (status == TBS_ST_OK) {
            status = branch_unreserve(vobh, branch, view_host, view_stg_path, view_uuid, event, nullptr);
        }
        if (status != TBS_ST_OK) return status;
        if (have_tag) obj_inval_obj(vobh, element, view_tag, vob_branch_w::kOpUnreserve, 1);
        triggers.fire_post(0);
        return TBS_ST_OK;
    });
}

extern "C" tbs_status_t vob_branch_unreserve(vob_vob_h_t vobh, tbs_dbid_t branch, const char *view_host,
                                             const char *view_stg_path, const tbs_uuid_t *view_uuid,
                                             const char *view_tag, const vob_event_info_t *event) {
    // The public form supplies no fallback tag, so when view_tag is absent the trigger receives
    // null.
    return vob_branch_unreserve_int(vobh, branch, view_host, view_stg_path, view_uuid, view_tag, event, nullptr);
}

// Unlike the other entry points, this one is not wrapped in vob_barrier and runs no triggers and
// no invalidation.
extern "C" tbs_status_t vob_branch_clear_pending_co_flag(vob_vob_h_t vobh, tbs_dbid_t branch) {
    return branch_clear_pending_co_flag(vobh, branch);
}
