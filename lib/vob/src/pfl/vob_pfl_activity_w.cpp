// Public writes of change-set activities and the per-VOB modification counts.
#include "../vob_call.h"
#include "vobstorlib/vob_pfl_activity.h"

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

extern "C" tbs_status_t vob_pfl_activity_get_vob_modcnts(vob_vob_h_t vobh, tbs_dbid_t activity, stg_area_t area,
                                                         tbs_oid_t **roots, tbs_oid_t **vobs, uint32_t **counts,
                                                         int *count) {
    return vob_barrier("vob_pfl_activity_get_vob_modcnts", vobh, [&] {
        return pfl_activity_get_vob_modcnts(vobh, activity, area, roots, vobs, counts, count);
    });
}
