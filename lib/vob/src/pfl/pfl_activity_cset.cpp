// The change sets of change-set activities in terms of versions: the changes between two
// positions, whether the committed part or anything is in it, the versions of a change set
// and whether a version is in one.
#include "../act/act_cset_internal.h"
#include "../proc/process_write.h"
#include "../vob_call.h"
#include "vobstorlib/vob_pfl_activity.h"
#include "vobstorlib/pfl_activity.h"
#include "vobstorlib/vob_pfl_activity_cset.h"

namespace {

// The module identity carried inside kModel, so each shared vob_cset routine called below reports
// under the "vob/activity" catalog with this file's source tag.
constexpr vob_read::Module kModule{"vob/activity", "lib/vob/pfl_activity_cset"};

// Adapts pfl_activity_get_mod_count to the committed-count slot of the model, so the change set's
// modification count serves as the size of its committed part.
tbs_status_t committed_count(vob_vob_h_t vobh, tbs_dbid_t activity, u_int *count) {
    return pfl_activity_get_mod_count(vobh, activity, count);
}

// Bundles what is specific to change-set activities: the change-set reader and its releaser, the
// committed count, the catalog accessor, and the two texts shown when a version or object cannot
// be read. Every public entry below passes this same model to a generic vob_cset routine, so the
// entries differ only in which routine they call.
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
    // The routine name is passed to both the barrier and the shared routine, so messages from
    // either side carry the public entry's name.
    constexpr const char *name = "vob_pfl_activity_cset_in_range";
    // The barrier runs the lambda against vobh. The lambda captures by reference, so the shared
    // routine writes straight into the caller's out pointers.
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
    // The vobs and versions arrays are filled in parallel, one slot per version, and count gives
    // their length.
    return vob_barrier(name, vobh, [&] {
        return vob_cset::get_vers(kModel, name, vobh, activity, checkouts_only, view_uuid, quiet, vobs, versions,
                                  count, unavailable);
    });
}

extern "C" tbs_status_t vob_pfl_activity_cset_has_cis(vob_vob_h_t vobh, tbs_dbid_t activity, tbs_boolean_t *has) {
    constexpr const char *name = "vob_pfl_activity_cset_has_cis";
    return vob_barrier(name, vobh, [&] { return vob_cset::has_cis(kModel, name, vobh, activity, has); });
}

extern "C" tbs_status_t vob_pfl_activity_cset_is_empty(vob_vob_h_t vobh, tbs_dbid_t activity,
                                                       tbs_boolean_t *empty) {
    constexpr const char *name = "vob_pfl_activity_cset_is_empty";
    // No barrier of its own: the two reads it asks have theirs.
    return vob_thin(name, [&] {
        // The public has_cos and has_cis entries are handed over as callbacks rather than the
        // model's own reads. That is why vob_thin is enough here.
        return vob_cset::is_empty(kModel, name, vobh, activity, vob_pfl_activity_cset_has_cos,
                                  vob_pfl_activity_cset_has_cis, empty);
    });
}
