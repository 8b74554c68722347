// Public writes of the views' current change-set activities.
#include "../vob_call.h"
#include "vobstorlib/vob_pfl_view.h"

// view_uuid is passed by const pointer; event and a trailing nullptr follow the activity.
extern "C" tbs_status_t vob_pfl_view_set_activity(vob_vob_h_t vobh, const tbs_uuid_t *view_uuid, tbs_dbid_t activity,
                                                  const vob_event_info_t *event) {
    return vob_barrier("vob_pfl_view_set_activity", vobh,
                       [&] { return pfl_view_set_activity(vobh, view_uuid, activity, event, nullptr); });
}

// Unsetting takes no activity, only the view and the event.
extern "C" tbs_status_t vob_pfl_view_unset_activity(vob_vob_h_t vobh, const tbs_uuid_t *view_uuid,
                                                    const vob_event_info_t *event) {
    return vob_barrier("vob_pfl_view_unset_activity", vobh,
                       [&] { return pfl_view_unset_activity(vobh, view_uuid, event, nullptr); });
}
