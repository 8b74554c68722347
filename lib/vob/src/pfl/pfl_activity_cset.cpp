// The change sets of change-set activities in terms of versions: the changes between two
// positions, whether the committed part or anything is in it, the versions of a change set
// and whether a version is in one.
#include "../act/act_cset_internal.h"
#include "../act/process_write.h"
#include "../vob_call.h"
#include "vobstorlib/vob_pfl_activity.h"
#include "vobstorlib/pfl_activity.h"
#include "vobstorlib/vob_pfl_activity_cset.h"

namespace {

constexpr vob_read::Module kModule{"vob/activity", "lib/vob/pfl_activity_cset"};

tbs_status_t committed_count(vob_vob_h_t vobh, tbs_dbid_t activity, u_int *count) {
    return pfl_activity_get_mod_count(vobh, activity, count);
}

const vob_cset::Model kModel{kModule,
                             pfl_activity_get_changeset,
                             pfl_activity_free_changeset,
                             committed_count,
                             _pfl_activity_vob_msg_table_adr,
                             PFL_ACTIVITY_MSG_VER_UNAVAILABLE,
                             PFL_ACTIVITY_MSG_NOT_AVAILABLE};

}  // namespace

extern "C" tbs_status_t vob_pfl_activity_cset_in_range(vob_vob_h_t vobh, tbs_dbid_t activity, u_int from, u_int to,
                                                       stg_area_t area, tbs_dbid_t **hlinks, uint32_t **hashes,
                                                       u_int *count, tbs_boolean_t *incomplete) {
    constexpr const char *name = "vob_pfl_activity_cset_in_range";
    return vob_barrier(name, vobh, [&] {
        return vob_cset::in_range(kModel, name, vobh, activity, from, to, area, hlinks, hashes, count, incomplete);
    });
}

extern "C" tbs_status_t vob_pfl_activity_ver_in_cset(vob_vob_h_t act_vobh, tbs_dbid_t activity,
                                                     vob_vob_h_t ver_vobh, tbs_dbid_t version, tbs_boolean_t *in) {
    constexpr const char *name = "vob_pfl_activity_ver_in_cset";
    return vob_barrier(name, act_vobh,
                       [&] { return vob_cset::ver_in_cset(kModel, name, act_vobh, activity, ver_vobh, version, in); });
}

extern "C" tbs_status_t vob_pfl_activity_cset_get_vers(vob_vob_h_t vobh, tbs_dbid_t activity, int checkouts_only,
                                                       const tbs_uuid_t *view_uuid, int quiet, vob_vob_h_t **vobs,
                                                       tbs_dbid_t **versions, int *count, int *unavailable) {
    constexpr const char *name = "vob_pfl_activity_cset_get_vers";
    return vob_barrier(name, vobh, [&] {
        return vob_cset::get_vers(kModel, name, vobh, activity, checkouts_only, view_uuid, quiet, vobs, versions,
                                  count, unavailable);
    });
}

extern "C" tbs_status_t vob_pfl_activity_cset_has_cis(vob_vob_h_t vobh, tbs_dbid_t activity, tbs_boolean_t *has) {
    constexpr const char *name = "vob_pfl_activity_cset_has_cis";
    return vob_barrier(name, vobh, [&]() -> tbs_status_t {
        if (const tbs_status_t status = vob_read::enter(kModule, name, __LINE__, has); status != TBS_ST_OK) {
            return status;
        }
        if (vobh == nullptr || activity == 0) return vob_read::invalid_arg(kModule, name, __LINE__);
        if (const tbs_status_t status = vob_process::require_project_vob(vobh, name); status != TBS_ST_OK) {
            return status;
        }
        u_int committed = 0;
        if (const tbs_status_t status = committed_count(vobh, activity, &committed); status != TBS_ST_OK) {
            return status;
        }
        tbs_dbid_t *hlinks = nullptr;
        uint32_t *hashes = nullptr;
        u_int count = 0;
        tbs_boolean_t incomplete = 0;
        const tbs_status_t status = vob_cset::in_range(kModel, "vob_pfl_activity_cset_in_range", vobh, activity, 0,
                                                       committed, STG_AREA_HEAP, &hlinks, &hashes, &count,
                                                       &incomplete);
        stg_free(hlinks);
        stg_free(hashes);
        if (status == TBS_ST_OK) *has = count > 0 ? 1 : 0;
        return status;
    });
}

extern "C" tbs_status_t vob_pfl_activity_cset_is_empty(vob_vob_h_t vobh, tbs_dbid_t activity,
                                                       tbs_boolean_t *empty) {
    constexpr const char *name = "vob_pfl_activity_cset_is_empty";
    // No barrier of its own: the two reads it asks have theirs.
    return vob_thin(name, [&]() -> tbs_status_t {
        if (const tbs_status_t status = vob_read::enter(kModule, name, __LINE__, empty); status != TBS_ST_OK) {
            return status;
        }
        if (vobh == nullptr) return vob_read::invalid_arg(kModule, name, __LINE__);
        if (const tbs_status_t status = vob_process::require_project_vob(vobh, name); status != TBS_ST_OK) {
            return status;
        }
        tbs_boolean_t checkouts = 0;
        if (const tbs_status_t status = vob_pfl_activity_cset_has_cos(vobh, activity, &checkouts);
            status != TBS_ST_OK || checkouts) {
            return status;
        }
        tbs_boolean_t committed = 0;
        if (const tbs_status_t status = vob_pfl_activity_cset_has_cis(vobh, activity, &committed);
            status != TBS_ST_OK) {
            return status;
        }
        *empty = committed ? 0 : 1;
        return TBS_ST_OK;
    });
}
