// Public element writes: creation, branch creation, deletion and changes of an element, each
// under the call barrier with its trigger session and the invalidation of the view's caches.
#include <memory>

#include "../map/vob_ob_peers.h"
#include "../vob_call.h"
#include "../vob_triggers.h"
#include "vobstorlib/branch.h"
#include "vobstorlib/elem.h"
#include "vobstorlib/elem_change_w.h"
#include "vobstorlib/elem_w.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/type.h"
#include "vobstorlib/utl_v.h"
#include "vobstorlib/vob_elem.h"
#include "vobstorlib/vob_obj.h"
#include "vobstorlib/vob_type.h"
#include "vobstorlib/vob_utl_check.h"

namespace vob_elem_w {

// Operation codes handed to the cache invalidation calls and, for branch creation, to the profile
// check; each write below passes its own.
constexpr vob_op_t kOpMkelem = 11;
constexpr vob_op_t kOpMkbranch = 12;
constexpr vob_op_t kOpRmelem = 14;
constexpr vob_op_t kOpRmver = 16;
constexpr vob_op_t kOpChtype = 18;
constexpr vob_op_t kOpChpool = 29;
constexpr vob_op_t kOpRelocate = 71;
// Numbers given to map_get_wk_obj: one yields the directory element type used for crde creation,
// the other the element type used when no type is named.
constexpr int kWkDirElemType = 5;
constexpr int kWkDefaultElemType = 7;
// From this feature level a new branch may be mastered here when mastership requests are on.
constexpr int kFeatureLevelReqmaster = 9;

// One element creation: where, what and how.
struct Creation {
    // Fields are filled by aggregate initialization in declaration order, so the three callers
    // below depend on this order and reordering fields would change what each passes.
    tbs_dbid_t dir_version;
    tbs_dbid_t inval_object;
    const char *name;
    tbs_dbid_t eltype;
    const char *eltype_name;
    tbs_dbid_t rolemap;
    int mode;
    const char *view_tag;
    const vob_event_info_t *event;
    // The caller's option in the two pname forms, and 1 for crde creation.
    int master_here;
    // 1 in the pname forms and 0 for crde creation.
    int catalog_option;
    // 0 in the pname forms and 1 for crde creation.
    int rcheck;
    // Passed on to obj_inval_name; the update form sets it to 1 exactly when update_snapshot is 0.
    int no_snapshot_update;
};

// Resolves the element type, runs the pre triggers, creates the element, then invalidates the
// directory entry and runs the post triggers with the new element; any failure returns before
// invalidation and post triggers.
tbs_status_t create_cat(vob_vob_h_t vobh, const Creation &made, tbs_dbid_t *element) {
    tbs_dbid_t eltype = made.eltype;
    // An explicit type wins; otherwise a nonempty name finds or makes the type through
    // vob_type_auto_mktype; otherwise the well-known default is used. Example: eltype 0 with a
    // null name gives the default type.
    if (eltype == 0 && made.eltype_name != nullptr && made.eltype_name[0] != '\0') {
        int existed = 0;
        if (const tbs_status_t status = vob_type_auto_mktype(vobh, made.eltype_name, VOB_MTYPE_ELEM_TYPE, 0,
                                                             made.view_tag, &existed, &eltype);
            status != TBS_ST_OK) {
            return status;
        }
    } else if (eltype == 0) {
        if (const tbs_status_t status = map_get_wk_obj(vobh, kWkDefaultElemType, &eltype); status != TBS_ST_OK) {
            return status;
        }
    }
    vob_mtype_t elem_mtype = VOB_MTYPE_NONE;
    int preserve = 0;
    // A failure reading the type's info stops the creation before any trigger runs.
    if (const tbs_status_t status = eltype_get_info(vobh, eltype, &elem_mtype, &preserve); status != TBS_ST_OK) {
        return status;
    }
    vob_triggers::Session triggers(vobh);
    // trig_mkelem fills the session's slot; fire_pre runs only if that succeeded, and the create
    // only if the pre triggers pass.
    tbs_status_t status = trig_mkelem(vobh, made.dir_version, made.name, eltype, made.view_tag, made.event,
                                      triggers.slot());
    if (status == TBS_ST_OK) status = triggers.fire_pre();
    if (status == TBS_ST_OK) {
        status = elem_create_cat_rcheck(vobh, made.dir_version, made.name, eltype, made.rolemap, made.mode,
                                        made.catalog_option, made.rcheck, made.event, made.master_here, nullptr,
                                        element);
    }
    if (status != TBS_ST_OK) return status;
    // Runs only after a successful create; its result is not looked at, so it does not change the
    // returned status.
    obj_inval_name(vobh, made.dir_version, made.inval_object, made.name, 0, made.view_tag, kOpMkelem,
                   made.no_snapshot_update);
    triggers.fire_post(*element);
    return TBS_ST_OK;
}

// Deleter for ViewPtr; when view_free_handle is null, nothing is called.
struct ViewFree {
    void operator()(struct view_handle *view) const {
        if (view_free_handle != nullptr) view_free_handle(view);
    }
};
using ViewPtr = std::unique_ptr<struct view_handle, ViewFree>;

// The view of tag and its current activity (none without a tag).
tbs_status_t view_activity(const char *view_tag, ViewPtr *view, tbs_dbid_t *activity) {
    *activity = 0;
    // No tag means no view and activity 0, with view left empty.
    if (view_tag == nullptr || view_tag[0] == '\0') return TBS_ST_OK;
    // Without view_get_handle_by_tag a tag cannot be opened, so the caller gets
    // TBS_ST_NOT_APPLICABLE.
    if (view_get_handle_by_tag == nullptr) return TBS_ST_NOT_APPLICABLE;
    struct view_handle *opened = nullptr;
    if (const tbs_status_t status = view_get_handle_by_tag(view_tag, 1, &opened); status != TBS_ST_OK) {
        return status;
    }
    // Ownership passes to the caller's ViewPtr before the activity read, so the handle is released
    // when that pointer goes out of scope, also if the read fails.
    view->reset(opened);
    vob_vob_h_t activity_vobh = nullptr;
    return vob_utl_view_get_activity(view->get(), STG_AREA_HEAP, &activity_vobh, activity);
}

// Whether a new branch of brtype is to be mastered here because mastership requests are on
// for this replica and not denied for the type or its instances.
tbs_status_t master_by_request(vob_vob_h_t vobh, tbs_dbid_t brtype, int *master_here) {
    // Only ever sets *master_here to 1 and never clears it, so the caller's starting value stands
    // whenever a check fails or says no.
    int level = 0;
    if (const tbs_status_t status = map_get_feature_level(vobh, &level); status != TBS_ST_OK) return status;
    // Below kFeatureLevelReqmaster no check is made and OK is returned.
    if (level < kFeatureLevelReqmaster) return TBS_ST_OK;
    tbs_dbid_t local = 0;
    if (const tbs_status_t status = map_get_wk_obj(vobh, MAP_WKOBJ_LOCAL_REPLICA, &local); status != TBS_ST_OK) {
        return status;
    }
    int enabled = 0;
    int denied_object = 0;
    int denied_instances = 0;
    // Each later check runs only when all earlier ones passed. Example: enabled 1, denied_object 0
    // and denied_instances 1 leave master_here as it was.
    tbs_status_t status = vob_obj_reqmaster_is_enabled_replica(vobh, local, &enabled);
    if (status == TBS_ST_OK && enabled != 0) status = vob_obj_reqmaster_is_denied_object(vobh, brtype, &denied_object);
    if (status == TBS_ST_OK && enabled != 0 && denied_object == 0) {
        status = vob_obj_reqmaster_is_denied_instances(vobh, brtype, &denied_instances);
    }
    if (status == TBS_ST_OK && enabled != 0 && denied_object == 0 && denied_instances == 0) *master_here = 1;
    return status;
}

// Thin wrapper; the delete uses the mtype to flag symlinks, and the other callers only need the
// read to succeed.
tbs_status_t check_mtype(vob_vob_h_t vobh, tbs_dbid_t object, vob_mtype_t *mtype) {
    return map_obj_get_mtype(vobh, object, mtype);
}

}  // namespace vob_elem_w

extern "C" tbs_status_t vob_elem_create_cat_pname_update(vob_vob_h_t vobh, tbs_dbid_t dir_version,
                                                         tbs_dbid_t inval_object, const char *name, tbs_dbid_t eltype,
                                                         const char *eltype_name, tbs_dbid_t rolemap, int mode,
                                                         const char *view_tag, const vob_event_info_t *event,
                                                         int option, int update_snapshot, tbs_dbid_t *element) {
    return vob_barrier("vob_elem_create_cat_pname_update", vobh, [&]() -> tbs_status_t {
        // Positional: option lands in master_here, then catalog_option 1 and rcheck 0, and
        // no_snapshot_update is 1 exactly when update_snapshot is 0.
        const vob_elem_w::Creation made{dir_version, inval_object, name,  eltype, eltype_name, rolemap, mode,
                                        view_tag,    event,        option, 1,     0,           update_snapshot ? 0 : 1};
        return vob_elem_w::create_cat(vobh, made, element);
    });
}

extern "C" tbs_status_t vob_elem_create_cat_pname(vob_vob_h_t vobh, tbs_dbid_t dir_version, tbs_dbid_t inval_object,
                                                  const char *name, tbs_dbid_t eltype, const char *eltype_name,
                                                  tbs_dbid_t rolemap, int mode, const char *view_tag,
                                                  const vob_event_info_t *event, int option, tbs_dbid_t *element) {
    return vob_barrier("vob_elem_create_cat_pname", vobh, [&]() -> tbs_status_t {
        // The update form with no_snapshot_update 0.
        const vob_elem_w::Creation made{dir_version, inval_object, name,  eltype, eltype_name, rolemap, mode,
                                        view_tag,    event,        option, 1,     0,           0};
        return vob_elem_w::create_cat(vobh, made, element);
    });
}

extern "C" tbs_status_t vob_elem_create_cat_crde(vob_vob_h_t vobh, tbs_dbid_t parent, tbs_dbid_t inval_object,
                                                 const char *name, const char *view_tag, const vob_event_info_t *event,
                                                 tbs_dbid_t *element) {
    return vob_barrier("vob_elem_create_cat_crde", vobh, [&]() -> tbs_status_t {
        tbs_dbid_t main = 0;
        tbs_dbid_t dir_version = 0;
        tbs_dbid_t dir_type = 0;
        // The new element goes into version 0 of the parent's main branch.
        if (const tbs_status_t status = elem_get_main_branch(vobh, parent, &main); status != TBS_ST_OK) return status;
        if (const tbs_status_t status = branch_get_ver(vobh, main, 0, &dir_version); status != TBS_ST_OK) {
            return status;
        }
        if (const tbs_status_t status = map_get_wk_obj(vobh, vob_elem_w::kWkDirElemType, &dir_type);
            status != TBS_ST_OK) {
            return status;
        }
        // Directory type, no type name, rolemap 0 and default mode; master_here 1, catalog_option
        // 0, rcheck 1.
        const vob_elem_w::Creation made{dir_version, inval_object, name, dir_type, nullptr, 0, ELEM_MODE_DEFAULT,
                                        view_tag,    event,        1,    0,        1,       0};
        if (const tbs_status_t status = vob_elem_w::create_cat(vobh, made, element); status != TBS_ST_OK) {
            return status;
        }
        // Makes the new element its own crde; if this fails, the element already exists and
        // *element is set, but the error is returned.
        return elem_set_crde(vobh, *element, *element, 1, nullptr);
    });
}

extern "C" tbs_status_t vob_elem_create_branch(vob_vob_h_t vobh, tbs_dbid_t element, tbs_dbid_t from_ver,
                                               tbs_dbid_t brtype, const char *brtype_name, int reqmaster_local,
                                               int explicit_master, tbs_dbid_t *brtype_out, const char *view_tag,
                                               const vob_event_info_t *event, int keep_times, tbs_dbid_t *branch) {
    return vob_barrier("vob_elem_create_branch", vobh, [&]() -> tbs_status_t {
        using namespace vob_elem_w;
        // Released on every path.
        ViewPtr view;
        tbs_dbid_t activity = 0;
        // Activity stays 0 when there is no view tag.
        if (const tbs_status_t status = view_activity(view_tag, &view, &activity); status != TBS_ST_OK) return status;
        tbs_dbid_t type = brtype;
        if (type == 0) {
            int existed = 0;
            if (const tbs_status_t status = vob_type_auto_mktype(vobh, brtype_name, VOB_MTYPE_BRANCH_TYPE, 0,
                                                                 view_tag, &existed, &type);
                status != TBS_ST_OK) {
                return status;
            }
        }
        // The type is reported before the profile check, so the caller learns a newly made type
        // even when the check or the creation fails.
        if (brtype_out != nullptr) *brtype_out = type;
        if (const tbs_status_t status = vob_utl_pfl_elem_op_check(vobh, type, activity, kOpMkbranch);
            status != TBS_ST_OK) {
            return status;
        }
        // An explicit request wins; the request-based check runs only with reqmaster_local set and
        // no activity.
        int master_here = explicit_master != 0 ? 1 : 0;
        if (reqmaster_local != 0 && activity == 0 && master_here == 0) {
            if (const tbs_status_t status = master_by_request(vobh, type, &master_here); status != TBS_ST_OK) {
                return status;
            }
        }
        vob_triggers::Session triggers(vobh);
        // trig_mkbranch fills the session slot; pre triggers and then the branch creation run only
        // while each step succeeds.
        tbs_status_t status = trig_mkbranch(vobh, element, from_ver, type, view_tag, event, triggers.slot());
        if (status == TBS_ST_OK) status = triggers.fire_pre();
        if (status == TBS_ST_OK) {
            status = elem_create_branch(vobh, element, from_ver, type, event, nullptr, 1, master_here, nullptr,
                                        explicit_master, keep_times, branch);
        }
        if (status != TBS_ST_OK) return status;
        // The element's caches are invalidated, not the new branch's.
        obj_inval_obj(vobh, element, view_tag, kOpMkbranch, 1);
        triggers.fire_post(*branch);
        return TBS_ST_OK;
    });
}

extern "C" tbs_status_t vob_elem_delete(vob_vob_h_t vobh, tbs_dbid_t element, const char *view_tag,
                                        const vob_event_info_t *event) {
    return vob_barrier("vob_elem_delete", vobh, [&]() -> tbs_status_t {
        vob_mtype_t mtype = VOB_MTYPE_NONE;
        // The oid is read before deletion because invalidation runs after elem_delete and is done
        // by oid.
        tbs_oid_t oid{};
        if (const tbs_status_t status = vob_elem_w::check_mtype(vobh, element, &mtype); status != TBS_ST_OK) {
            return status;
        }
        if (const tbs_status_t status = map_obj_get_oid(vobh, element, &oid); status != TBS_ST_OK) return status;
        vob_triggers::Session triggers(vobh);
        // The trigger is told whether the element is a symlink.
        tbs_status_t status = trig_rmelem(vobh, element, mtype == VOB_MTYPE_SYMLINK ? 1 : 0, view_tag, event,
                                          triggers.slot());
        if (status == TBS_ST_OK) status = triggers.fire_pre();
        if (status == TBS_ST_OK) status = elem_delete(vobh, element, nullptr, event, 1);
        if (status != TBS_ST_OK) return status;
        obj_inval_elem_oid(vobh, &oid, view_tag, vob_elem_w::kOpRmelem, 0);
        // Post triggers get 0, since the element is gone.
        triggers.fire_post(0);
        return TBS_ST_OK;
    });
}

extern "C" tbs_status_t vob_elem_delete_vers(vob_vob_h_t vobh, tbs_dbid_t element, const tbs_dbid_t *versions,
                                             int count, int option, const char *view_tag,
                                             const vob_event_info_t *event) {
    return vob_barrier("vob_elem_delete_vers", vobh, [&]() -> tbs_status_t {
        // A null or empty version list fails before any lookup.
        if (versions == nullptr || count < 1) return TBS_ST_INVALID_ARG;
        vob_mtype_t mtype = VOB_MTYPE_NONE;
        tbs_dbid_t branch = 0;
        // Mtype and branch are read from the first version only; a failure there stops the call
        // before any trigger.
        if (const tbs_status_t status = vob_elem_w::check_mtype(vobh, versions[0], &mtype); status != TBS_ST_OK) {
            return status;
        }
        if (const tbs_status_t status = ver_get_branch(vobh, versions[0], &branch); status != TBS_ST_OK) {
            return status;
        }
        vob_triggers::Session triggers(vobh);
        tbs_status_t status = trig_rmversion(vobh, element, versions, count, view_tag, event, triggers.slot());
        if (status == TBS_ST_OK) status = triggers.fire_pre();
        if (status != TBS_ST_OK) return status;
        // Last to first; a failure keeps the versions before it.
        int deleted = 0;
        // Example: count 3 deletes versions[2], [1], then [0]; if [1] fails, [2] stays deleted,
        // deleted is 1, the caches are invalidated and the status is returned without post
        // triggers.
        for (int i = count - 1; i >= 0 && status == TBS_ST_OK; --i) {
            status = elem_delete_vers(vobh, element, &versions[i], 1, option, event);
            if (status == TBS_ST_OK) ++deleted;
        }
        // The caches drop what was deleted, also when a later version stopped the loop.
        if (deleted > 0) obj_inval_obj(vobh, element, view_tag, vob_elem_w::kOpRmver, 1);
        if (status != TBS_ST_OK) return status;
        triggers.fire_post(0);
        return TBS_ST_OK;
    });
}

extern "C" tbs_status_t vob_elem_change_type(vob_vob_h_t vobh, tbs_dbid_t element, tbs_dbid_t new_type, int option,
                                             const char *view_tag, const vob_event_info_t *event) {
    return vob_barrier("vob_elem_change_type", vobh, [&]() -> tbs_status_t {
        vob_mtype_t mtype = VOB_MTYPE_NONE;
        if (const tbs_status_t status = vob_elem_w::check_mtype(vobh, element, &mtype); status != TBS_ST_OK) {
            return status;
        }
        vob_triggers::Session triggers(vobh);
        tbs_status_t status = trig_elem_chtype(vobh, element, new_type, view_tag, event, triggers.slot());
        if (status == TBS_ST_OK) status = triggers.fire_pre();
        // The type change runs only after the pre triggers pass.
        if (status == TBS_ST_OK) status = elem_change_type(vobh, element, new_type, option, event, nullptr);
        if (status != TBS_ST_OK) return status;
        obj_inval_obj(vobh, element, view_tag, vob_elem_w::kOpChtype, 1);
        // Post triggers get the element itself, which still exists.
        triggers.fire_post(element);
        return TBS_ST_OK;
    });
}

extern "C" tbs_status_t vob_elem_change_pool(vob_vob_h_t vobh, tbs_dbid_t element, tbs_dbid_t pool, int option,
                                             const char *view_tag, const vob_event_info_t *event) {
    return vob_barrier("vob_elem_change_pool", vobh, [&]() -> tbs_status_t {
        vob_mtype_t mtype = VOB_MTYPE_NONE;
        if (const tbs_status_t status = vob_elem_w::check_mtype(vobh, element, &mtype); status != TBS_ST_OK) {
            return status;
        }
        // No trigger session here: a pool change runs only the change and the invalidation.
        if (const tbs_status_t status = elem_change_pool(vobh, element, pool, option, event); status != TBS_ST_OK) {
            return status;
        }
        obj_inval_obj(vobh, element, view_tag, vob_elem_w::kOpChpool, 1);
        return TBS_ST_OK;
    });
}

extern "C" tbs_status_t vob_elem_change_ver_data(vob_vob_h_t vobh, tbs_dbid_t object, vob_vob_h_t target_vobh,
                                                 tbs_dbid_t target, const char *view_tag) {
    // The barrier and the invalidation use target_vobh; vobh reaches only elem_change_ver_data, as
    // the source side.
    return vob_barrier("vob_elem_change_ver_data", target_vobh, [&]() -> tbs_status_t {
        if (const tbs_status_t status = elem_change_ver_data(vobh, object, target_vobh, target); status != TBS_ST_OK) {
            return status;
        }
        obj_inval_obj(target_vobh, target, view_tag, vob_elem_w::kOpRelocate, 1);
        return TBS_ST_OK;
    });
}

extern "C" tbs_status_t vob_elem_set_crde(vob_vob_h_t vobh, tbs_dbid_t element, tbs_dbid_t crde) {
    // No triggers and no invalidation; the 1 and nullptr match what crde creation passes to
    // elem_set_crde.
    return vob_barrier("vob_elem_set_crde", vobh, [&] { return elem_set_crde(vobh, element, crde, 1, nullptr); });
}
