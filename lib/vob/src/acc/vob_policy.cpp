// Public calls on ACL policies, and what the public policy and role-map writes share: the
// trigger session and the tests of the identity reset.
#include "../vob_call.h"
#include "policy_internal.h"
#include "vobstorlib/acc_ops.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/policy.h"
#include "vobstorlib/trig.h"

namespace {

// Public C calls on ACL policies, most of them run inside vob_barrier under their own name.
// Create, redefine and delete share one pattern. A trig_ call opens the session held by
// acc_policy::TypeTriggers, then fire_pre runs before the storage change, and fire_post runs only
// after that change succeeds. Identity reset and ACL writes first read the local preserve mode
// through acc_policy helpers. Reset runs only for some modes, and the mode decides whether the
// access check also consults the master. Policy info is validated against the four template kinds
// before it is stored. kModule tags invalid-argument errors from this file.
constexpr vob_read::Module kModule{"vob", "lib/vob/vob_policy"};
// One operation code serves both the modify-policy access check and the cache invalidation after a
// redefinition.
constexpr vob_op_t kOpModpolicy = 130;

// Only the VOB, file-element, policy and rolemap kinds are accepted; vob_policy_validate_info
// rejects an entry of any other kind.
bool is_template_kind(vob_mtype_t kind) {
    return kind == VOB_MTYPE_VOB || kind == VOB_MTYPE_FILE_ELEM || kind == VOB_MTYPE_POLICY ||
           kind == VOB_MTYPE_ROLEMAP;
}

}  // namespace

namespace acc_policy {

// wanted is cleared first, so every early return leaves it false. A privilege failure returns that
// status before the mode is read. The result is true for MAP_PRESERVE_NOT or MAP_PRESERVE_PERMS
// and false for any other mode, such as MAP_PRESERVE_ALL.
tbs_status_t reset_wanted(vob_vob_h_t vobh, bool *wanted) {
    *wanted = false;
    if (const tbs_status_t status = map_is_privileged(vobh, 0); status != TBS_ST_OK) return status;
    int mode = 0;
    if (const tbs_status_t status = local_preserve_mode(vobh, &mode); status != TBS_ST_OK) return status;
    *wanted = mode == MAP_PRESERVE_NOT || mode == MAP_PRESERVE_PERMS;
    return TBS_ST_OK;
}

// check_master becomes 1 only when the mode is read and equals MAP_PRESERVE_ALL. On a read failure
// it is 0 and the failing status is returned.
tbs_status_t change_checks_master(vob_vob_h_t vobh, int *check_master) {
    int mode = 0;
    const tbs_status_t status = local_preserve_mode(vobh, &mode);
    *check_master = status == TBS_ST_OK && mode == MAP_PRESERVE_ALL ? 1 : 0;
    return status;
}

}  // namespace acc_policy

extern "C" tbs_status_t vob_policy_get_info(vob_vob_h_t vobh, tbs_dbid_t policy, policy_info_t *info) {
    return vob_barrier("vob_policy_get_info", vobh, [&] { return policy_get_info(vobh, policy, 1, info); });
}

// No vob handle and no barrier: this call only releases the caller's info.
extern "C" tbs_status_t vob_policy_free_info(policy_info_t *info) { return policy_free_info(info); }

extern "C" tbs_status_t vob_policy_warn_if_modifying_vob_acl(vob_vob_h_t vobh, tbs_dbid_t policy,
                                                             const policy_info_t *new_info) {
    return vob_barrier("vob_policy_warn_if_modifying_vob_acl", vobh,
                       [&] { return policy_warn_if_modifying_vob_acl(vobh, policy, new_info); });
}

extern "C" tbs_status_t vob_policy_next_rolemaps(vob_vob_h_t vobh, tbs_dbid_t policy, ob_cursor_t **cursor, int max,
                                                 tbs_dbid_t *dbids, int *count) {
    return vob_barrier("vob_policy_get_rolemaps", vobh,
                       [&] { return policy_next_rolemaps(vobh, policy, cursor, max, dbids, count); });
}

// Works on the metatype alone, without a vob handle or barrier.
extern "C" tbs_status_t vob_policy_get_app_perms(vob_mtype_t mtype, int *count, const tbs_acl_perm_name_t **rights,
                                                 tbs_acl_generic_map *map) {
    return policy_get_app_perms(mtype, count, rights, map);
}

extern "C" tbs_status_t vob_policy_validate_info(const policy_info_t *info) {
    constexpr const char *routine = "vob_policy_validate_info";
    // An out-of-range count is refused before any entry is read. A count of 0 passes with no entry
    // checked. __LINE__ tells the two rejection sites apart.
    if (info == nullptr || info->count > POLICY_INFO_ENTRIES) return vob_read::invalid_arg(kModule, routine, __LINE__);
    for (uint32_t i = 0; i < info->count; ++i) {
        if (!is_template_kind(info->entries[i].kind)) return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    return TBS_ST_OK;
}

extern "C" tbs_status_t vob_policy_create(vob_vob_h_t vobh, const char *name, vob_globalness_t globalness,
                                          void *reserved, const policy_info_t *info, tbs_dbid_t protecting_rolemap,
                                          const vob_event_info_t *event, tbs_dbid_t *new_policy) {
    return vob_barrier("vob_policy_create", vobh, [&]() -> tbs_status_t {
        int level = 0;
        // A failure to read the feature level aborts creation. Below kFeatureLevelPolicies, the
        // policy is created with no trigger session at all.
        if (const tbs_status_t status = map_get_feature_level(vobh, &level); status != TBS_ST_OK) return status;
        const bool triggered = level >= acc_policy::kFeatureLevelPolicies;
        acc_policy::TypeTriggers triggers(vobh);
        if (triggered) {
            // Pre-triggers fire before info is validated, so bad info is rejected only after they
            // have run.
            tbs_status_t status = trig_mktype(vobh, name, VOB_MTYPE_POLICY, nullptr, event, &triggers.session());
            if (status == TBS_ST_OK) status = triggers.fire_pre();
            if (status != TBS_ST_OK) return status;
        }
        if (const tbs_status_t status = vob_policy_validate_info(info); status != TBS_ST_OK) return status;
        const tbs_status_t status =
            policy_create(vobh, name, globalness, reserved, info, protecting_rolemap, event, nullptr, new_policy);
        if (status != TBS_ST_OK) return status;
        // fire_post returns nothing, so post-triggers cannot undo a policy already created.
        if (triggered) triggers.fire_post(*new_policy);
        return TBS_ST_OK;
    });
}

extern "C" tbs_status_t vob_policy_redefine(vob_vob_h_t vobh, tbs_dbid_t policy, vob_globalness_t globalness,
                                            void * /*reserved*/, const policy_info_t *info,
                                            tbs_dbid_t new_protecting_rolemap, const char *view_tag,
                                            const vob_event_info_t *event) {
    return vob_barrier("vob_policy_redefine", vobh, [&]() -> tbs_status_t {
        acc_policy::TypeTriggers triggers(vobh);
        // Unlike create, redefinition always runs triggers, with no feature-level test. Each step
        // runs only while the previous one succeeded, and the first failing status is returned.
        tbs_status_t status = trig_modtype(vobh, policy, view_tag, event, &triggers.session());
        if (status == TBS_ST_OK) status = triggers.fire_pre();
        if (status == TBS_ST_OK) status = vob_policy_validate_info(info);
        if (status == TBS_ST_OK) {
            status = policy_redefine(vobh, policy, globalness, info, new_protecting_rolemap, event, nullptr, 0);
        }
        if (status != TBS_ST_OK) return status;
        // A view that cannot refresh its caches has said so; the redefinition stands.
        obj_inval_obj(vobh, policy, view_tag, kOpModpolicy, 0);
        triggers.fire_post(policy);
        return TBS_ST_OK;
    });
}

extern "C" tbs_status_t vob_policy_delete(vob_vob_h_t vobh, tbs_dbid_t policy, const vob_event_info_t *event) {
    return vob_barrier("vob_policy_delete", vobh, [&]() -> tbs_status_t {
        acc_policy::TypeTriggers triggers(vobh);
        // The trigger session is opened before deletion, while the policy still exists. fire_post
        // then receives 0 rather than the policy dbid.
        tbs_status_t status = trig_rmtype(vobh, policy, 0, nullptr, event, &triggers.session());
        if (status == TBS_ST_OK) status = triggers.fire_pre();
        if (status == TBS_ST_OK) status = policy_delete(vobh, policy, event, nullptr, 1);
        if (status != TBS_ST_OK) return status;
        triggers.fire_post(0);
        return TBS_ST_OK;
    });
}

extern "C" tbs_status_t vob_policy_reset_one_npreserve(vob_vob_h_t vobh, tbs_dbid_t policy, int /*preserve_mode*/,
                                                       const credutl_sid_t *match_sid) {
    return vob_barrier("vob_policy_reset_one_npreserve", vobh, [&]() -> tbs_status_t {
        bool wanted = false;
        // The preserve_mode argument is ignored; the local mode decides. For example, with
        // MAP_PRESERVE_ALL, wanted stays false and status is TBS_ST_OK, so the call succeeds and
        // leaves the policy untouched.
        if (const tbs_status_t status = acc_policy::reset_wanted(vobh, &wanted); status != TBS_ST_OK || !wanted) {
            return status;
        }
        return policy_reset_one_npreserve(vobh, policy, match_sid);
    });
}

extern "C" tbs_status_t vob_policy_reprotect_containers(vob_vob_h_t vobh, tbs_dbid_t policy) {
    return vob_barrier("vob_policy_reprotect_containers", vobh,
                       [&] { return policy_reprotect_containers(vobh, policy, 0); });
}

extern "C" tbs_status_t vob_policy_set_acl_info(vob_vob_h_t vobh, tbs_dbid_t policy, const policy_info_t *info) {
    return vob_barrier("vob_policy_set_acl_info", vobh, [&]() -> tbs_status_t {
        int check_master = 0;
        tbs_status_t status = acc_policy::change_checks_master(vobh, &check_master);
        // The master flag feeds the access check. The new ACL info is written only after both
        // steps succeed.
        if (status == TBS_ST_OK) status = acc_check_modify_policy(kOpModpolicy, vobh, policy, 0, check_master);
        if (status != TBS_ST_OK) return status;
        return policy_set_acl_info(vobh, policy, info, 0);
    });
}
