// Public writes of change-set activities, the per-VOB modification counts and the versions of
// their change sets.
#include "../act/act_cset_internal.h"
#include "../vob_call.h"
#include "vobstorlib/elem.h"
#include "vobstorlib/hlink_w.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/ver.h"
#include "vobstorlib/vob_hlink.h"
#include "vobstorlib/vob_pfl_activity.h"
#include "vobstorlib/vob_pfl_activity_cset.h"

// The create, delete and set_headline wrappers each add a null argument that the public signature
// does not expose, so callers of these entry points can never supply it; every other argument is
// forwarded in order inside vob_barrier.
extern "C" tbs_status_t vob_pfl_activity_create(vob_vob_h_t vobh, const char *name, const char *headline,
                                                tbs_dbid_t stream, const vob_event_info_t *event,
                                                tbs_dbid_t *activity) {
    return vob_barrier("vob_pfl_activity_create", vobh,
                       [&] { return pfl_activity_create(vobh, name, headline, stream, event, nullptr, activity); });
}

extern "C" tbs_status_t vob_pfl_activity_delete(vob_vob_h_t vobh, tbs_dbid_t activity,
                                                const vob_event_info_t *event) {
    return vob_barrier("vob_pfl_activity_delete", vobh,
                       [&] { return pfl_activity_delete(vobh, activity, event, nullptr); });
}

extern "C" tbs_status_t vob_pfl_activity_set_headline(vob_vob_h_t vobh, tbs_dbid_t activity, const char *headline,
                                                      const vob_event_info_t *event) {
    return vob_barrier("vob_pfl_activity_set_headline", vobh,
                       [&] { return pfl_activity_set_headline(vobh, activity, headline, event, nullptr); });
}

// Three array out-parameters (roots, vobs and counts) and one int count are filled by
// pfl_activity_get_vob_modcnts and returned exactly as it leaves them.
extern "C" tbs_status_t vob_pfl_activity_get_vob_modcnts(vob_vob_h_t vobh, tbs_dbid_t activity, stg_area_t area,
                                                         tbs_oid_t **roots, tbs_oid_t **vobs, uint32_t **counts,
                                                         int *count) {
    return vob_barrier("vob_pfl_activity_get_vob_modcnts", vobh, [&] {
        return pfl_activity_get_vob_modcnts(vobh, activity, area, roots, vobs, counts, count);
    });
}

namespace {

// Identifies this module to vob_cset::add_ver and vob_cset::rm_ver, which receive it as their
// first argument.
constexpr vob_read::Module kModule{"vob", "lib/vob/vob_pfl_activity_w"};

// Prints the given message from the activity message table at error level; it adds no detail about
// which status failed.
void say(int message) { imsg_print(IMSG_ERROR, _pfl_activity_vob_msg_table_adr(), message); }

}  // namespace

// The barrier is entered on act_vobh only, while ver_vobh and version are just passed through to
// vob_cset::add_ver along with checkout and event.
extern "C" tbs_status_t vob_pfl_activity_cset_add_ver(vob_vob_h_t act_vobh, tbs_dbid_t activity,
                                                      vob_vob_h_t ver_vobh, tbs_dbid_t version,
                                                      tbs_boolean_t checkout, const char *,
                                                      const vob_event_info_t *event) {
    return vob_barrier("vob_pfl_activity_cset_add_ver", act_vobh, [&] {
        const tbs_status_t status =
            vob_cset::add_ver(kModule, pfl_activity_cset_add_ent, act_vobh, activity, ver_vobh, version, checkout, event);
        // On failure an error is printed, but the original status is still returned, so callers
        // see the underlying code and not only the message.
        if (status != TBS_ST_OK) say(PFL_ACTIVITY_MSG_CANT_ADD_VER);
        return status;
    });
}

extern "C" tbs_status_t vob_pfl_activity_cset_rm_ver(vob_vob_h_t act_vobh, tbs_dbid_t activity, vob_vob_h_t ver_vobh,
                                                     tbs_dbid_t version, tbs_boolean_t checkout, const char *text,
                                                     const vob_event_info_t *event) {
    // Follows the same pattern as add_ver, with the same module and a barrier on act_vobh; the
    // text argument is forwarded here.
    return vob_barrier("vob_pfl_activity_cset_rm_ver", act_vobh, [&] {
        const tbs_status_t status = vob_cset::rm_ver(kModule, pfl_activity_cset_add_ent, act_vobh, activity, ver_vobh,
                                                     version, checkout, text, event);
        // Any non-OK status prints the remove message before it is returned unchanged.
        if (status != TBS_ST_OK) say(PFL_ACTIVITY_MSG_CANT_REMOVE_VER);
        return status;
    });
}
