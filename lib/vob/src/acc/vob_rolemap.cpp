// Public calls on role maps.
#include "../vob_call.h"
#include "policy_internal.h"
#include "vobstorlib/acc_ops.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/rolemap.h"
#include "vobstorlib/trig.h"

namespace {

// Operation code shared by two calls: obj_inval_obj after a redefinition, and
// acc_check_modify_rolemap in vob_rolemap_set_info.
constexpr vob_op_t kOpModrolemap = 131;

}  // namespace

// Each public call here runs its work inside vob_barrier, tagged with its routine name, and
// returns the lambda's status. The free calls are the exception and pass straight through.
extern "C" tbs_status_t vob_rolemap_get_info(vob_vob_h_t vobh, tbs_dbid_t rolemap, rolemap_info_t *info) {
    return vob_barrier("vob_rolemap_get_info", vobh, [&] { return rolemap_get_info(vobh, rolemap, 1, info); });
}

extern "C" tbs_status_t vob_rolemap_get_effective_acl_info(vob_vob_h_t vobh, tbs_dbid_t rolemap,
                                                           const credutl_whole_credentials_t *credentials,
                                                           const vob_mtype_t *kind_filter,
                                                           tbs_acl_permission_set_t selector,
                                                           rolemap_effective_acl_info_t *info) {
    return vob_barrier("vob_rolemap_get_effective_acl_info", vobh, [&]() -> tbs_status_t {
        // The effective-ACL read also reports the policy's oid through this local. The oid is
        // discarded, so callers get only the info record.
        tbs_oid_t policy_oid{};
        return rolemap_get_effective_acl_info(vobh, rolemap, credentials, kind_filter, selector, 0, info, nullptr,
                                              &policy_oid);
    });
}

extern "C" tbs_status_t vob_rolemap_free_info(rolemap_info_t *info) { return rolemap_free_info(info); }

extern "C" tbs_status_t vob_rolemap_effective_acl_free_info(rolemap_effective_acl_info_t *info) {
    return rolemap_effective_acl_free_info(info);
}

extern "C" tbs_status_t vob_rolemap_next_objs(vob_vob_h_t vobh, tbs_dbid_t rolemap, vob_mtype_t mtype,
                                              ob_cursor_t **cursor, int max, tbs_dbid_t *dbids, int *count) {
    // A role map's objects are listed through its effective ACL. The map is first resolved to that
    // dbid, then paged by mtype with the caller's cursor. If the resolution fails, the call
    // returns before the cursor is touched.
    return vob_barrier("vob_rolemap_next_objs", vobh, [&]() -> tbs_status_t {
        tbs_dbid_t eacl = 0;
        if (const tbs_status_t status = rolemap_get_eacl(vobh, rolemap, &eacl); status != TBS_ST_OK) return status;
        return rolemap_next_objs(vobh, eacl, mtype, cursor, max, dbids, count);
    });
}

extern "C" tbs_status_t vob_rolemap_get_policy(vob_vob_h_t vobh, tbs_dbid_t rolemap, tbs_dbid_t *policy) {
    return vob_barrier("vob_rolemap_get_policy", vobh, [&] { return rolemap_get_policy(vobh, rolemap, 0, policy); });
}

extern "C" tbs_status_t vob_rolemap_warn_if_modifying_vob_acl(vob_vob_h_t vobh, tbs_dbid_t rolemap,
                                                              const rolemap_info_t *new_info, tbs_dbid_t policy) {
    return vob_barrier("vob_rolemap_warn_if_modifying_vob_acl", vobh,
                       [&] { return rolemap_warn_if_modifying_vob_acl(vobh, rolemap, new_info, policy); });
}

extern "C" tbs_status_t vob_rolemap_warn_if_protecting_vob_acl(vob_vob_h_t vobh, tbs_dbid_t object,
                                                               tbs_dbid_t rolemap) {
    return vob_barrier("vob_rolemap_warn_if_protecting_vob_acl", vobh,
                       [&] { return rolemap_warn_if_protecting_vob_acl(vobh, object, rolemap); });
}

extern "C" tbs_status_t vob_rolemap_create(vob_vob_h_t vobh, const char *name, vob_globalness_t globalness,
                                           void *reserved, tbs_dbid_t policy, tbs_dbid_t protecting_rolemap,
                                           const rolemap_info_t *info, const vob_event_info_t *event,
                                           tbs_dbid_t *new_rolemap) {
    return vob_barrier("vob_rolemap_create", vobh, [&]() -> tbs_status_t {
        // The steps run in order: the type trigger is registered in the triggers session, the pre
        // triggers fire, the map is created, and the post triggers fire. Any non-OK status skips
        // every later step, so a pre trigger can stop the creation.
        acc_policy::TypeTriggers triggers(vobh);
        tbs_status_t status = trig_mktype(vobh, name, VOB_MTYPE_ROLEMAP, nullptr, event, &triggers.session());
        if (status == TBS_ST_OK) status = triggers.fire_pre();
        if (status == TBS_ST_OK) {
            status = rolemap_create(vobh, name, globalness, reserved, policy, protecting_rolemap, info, event, nullptr,
                                    new_rolemap);
        }
        if (status != TBS_ST_OK) return status;
        // Fires only after a successful create, with the new dbid. Its result is not checked, so a
        // post trigger cannot turn the call into a failure.
        triggers.fire_post(*new_rolemap);
        return TBS_ST_OK;
    });
}

extern "C" tbs_status_t vob_rolemap_redefine(vob_vob_h_t vobh, tbs_dbid_t rolemap, vob_globalness_t globalness,
                                             void * /*reserved*/, tbs_dbid_t new_policy,
                                             tbs_dbid_t new_protecting_rolemap, const rolemap_info_t *info,
                                             const char *view_tag, const vob_event_info_t *event) {
    return vob_barrier("vob_rolemap_redefine", vobh, [&]() -> tbs_status_t {
        acc_policy::TypeTriggers triggers(vobh);
        // The modification trigger takes the view tag that is later passed to the cache
        // invalidation.
        tbs_status_t status = trig_modtype(vobh, rolemap, view_tag, event, &triggers.session());
        if (status == TBS_ST_OK) status = triggers.fire_pre();
        if (status == TBS_ST_OK) {
            status = rolemap_redefine(vobh, rolemap, globalness, new_policy, new_protecting_rolemap, info, event,
                                      nullptr, 0);
        }
        if (status != TBS_ST_OK) return status;
        // A view that cannot refresh its caches has said so; the redefinition stands.
        obj_inval_obj(vobh, rolemap, view_tag, kOpModrolemap, 0);
        triggers.fire_post(rolemap);
        return TBS_ST_OK;
    });
}

extern "C" tbs_status_t vob_rolemap_delete(vob_vob_h_t vobh, tbs_dbid_t rolemap, const vob_event_info_t *event) {
    return vob_barrier("vob_rolemap_delete", vobh, [&]() -> tbs_status_t {
        acc_policy::TypeTriggers triggers(vobh);
        // Same trigger order as creation. The post triggers get 0 because the deleted map has no
        // dbid left to report.
        tbs_status_t status = trig_rmtype(vobh, rolemap, 0, nullptr, event, &triggers.session());
        if (status == TBS_ST_OK) status = triggers.fire_pre();
        if (status == TBS_ST_OK) status = rolemap_delete(vobh, rolemap, event, 1);
        if (status != TBS_ST_OK) return status;
        triggers.fire_post(0);
        return TBS_ST_OK;
    });
}

extern "C" tbs_status_t vob_rolemap_reset_one_npreserve(vob_vob_h_t vobh, tbs_dbid_t rolemap, int /*preserve_mode*/,
                                                        const credutl_sid_t *match_sid) {
    return vob_barrier("vob_rolemap_reset_one_npreserve", vobh, [&]() -> tbs_status_t {
        // preserve_mode is ignored. When reset_wanted succeeds but answers false, the call returns
        // TBS_ST_OK without touching the map.
        bool wanted = false;
        if (const tbs_status_t status = acc_policy::reset_wanted(vobh, &wanted); status != TBS_ST_OK || !wanted) {
            return status;
        }
        return rolemap_reset_one_npreserve(vobh, rolemap, match_sid);
    });
}

extern "C" tbs_status_t vob_rolemap_reprotect_containers(vob_vob_h_t vobh, tbs_dbid_t rolemap) {
    return vob_barrier("vob_rolemap_reprotect_containers", vobh,
                       [&] { return rolemap_reprotect_containers(vobh, rolemap); });
}

extern "C" tbs_status_t vob_rolemap_set_info(vob_vob_h_t vobh, tbs_dbid_t rolemap, const rolemap_info_t *info) {
    return vob_barrier("vob_rolemap_set_info", vobh, [&]() -> tbs_status_t {
        // A null info is rejected before any read, since info->policy is needed below.
        if (info == nullptr) return vob_read::invalid_arg(vob_read::Module{"vob", "lib/vob/vob_rolemap"},
                                                          "vob_rolemap_set_info", __LINE__);
        tbs_dbid_t old_policy = 0;
        int check_master = 0;
        // The current policy is read first so the access check can compare it with the requested
        // one.
        tbs_status_t status = rolemap_get_policy(vobh, rolemap, 1, &old_policy);
        if (status == TBS_ST_OK) status = acc_policy::change_checks_master(vobh, &check_master);
        if (status == TBS_ST_OK) {
            // The last argument is 1 when the policy changes or change_checks_master asks for it.
            // For example, the same policy with check_master 0 gives 0. The map is written only
            // after this check passes.
            status = acc_check_modify_rolemap(kOpModrolemap, vobh, 0, rolemap, info->policy, old_policy, 0,
                                              old_policy != info->policy || check_master ? 1 : 0);
        }
        if (status != TBS_ST_OK) return status;
        return rolemap_set_info(vobh, rolemap, info, 0);
    });
}
