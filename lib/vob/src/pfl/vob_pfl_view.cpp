// Public reads of the views' process-layer associations.
#include "../vob_call.h"
#include "vobstorlib/vob_pfl_view.h"

// Writes the activity dbid that pfl_view_get_activity gives for the view identified by view_uuid.
extern "C" tbs_status_t vob_pfl_view_get_activity(vob_vob_h_t vobh, const tbs_uuid_t *view_uuid,
                                                  tbs_dbid_t *activity) {
    return vob_barrier("vob_pfl_view_get_activity", vobh,
                       [&] { return pfl_view_get_activity(vobh, view_uuid, activity); });
}
