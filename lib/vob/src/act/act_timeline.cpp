// Timelines of isolated activities: the read of the entries and its release, and the public
// calls on timelines.
#include "../vob_call.h"
#include "act_cset_internal.h"
#include "dbwirelib/db_process_model_procs.h"
#include "vobstorlib/act_timeline.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/pfl_timeline.h"

namespace {

// Module tag and source name used for the reports and error statuses of the timeline read, its
// release and the public add.
constexpr vob_read::Module kModule{"vob/act", "lib/vob/act_timeline"};
// Feature level from which vob_act_timeline_add_obj sends additions to pfl_timeline_add_obj
// instead of act_timeline_add_obj; below it the activity write handles them.
constexpr int kTimelineObjectsLevel = 7;

}  // namespace

extern "C" tbs_status_t act_get_timeline(vob_vob_h_t vobh, tbs_dbid_t activity, stg_area_t area,
                                         vob_timeline_t **entries, u_int *count) {
    // Reads the activity's entries through the owned-list helper, which checks the object as an
    // activity. db_activity_get_timeline fetches them into area and db_activity_free_timeline
    // releases the database copy. The last argument is passed as true.
    return vob_cset::read_owned_list(vobh, kModule, "act_get_timeline", activity, VOB_MTYPE_ACTIVITY, area,
                                     db_activity_get_timeline, db_activity_free_timeline, entries, count, true);
}

extern "C" tbs_status_t act_free_timeline(vob_vob_h_t vobh, vob_timeline_t *entries, u_int count) {
    return vob_cset::free_list(vobh, kModule, "act_free_timeline", db_activity_free_timeline, entries, count);
}

extern "C" tbs_status_t vob_act_get_timeline(vob_vob_h_t vobh, tbs_dbid_t activity, stg_area_t area,
                                             vob_timeline_t **entries, u_int *count) {
    // The lambda captures by reference, so the barrier's call fills the caller's entries and count
    // directly.
    return vob_barrier("vob_act_get_timeline", vobh,
                       [&] { return act_get_timeline(vobh, activity, area, entries, count); });
}

extern "C" tbs_status_t vob_act_timeline_add_obj(vob_vob_h_t vobh, tbs_dbid_t activity, vob_timeline_kind_t kind,
                                                 tbs_dbid_t object, int position, int64_t time, int move_count,
                                                 const int *moves) {
    return vob_barrier("vob_act_timeline_add_obj", vobh, [&]() -> tbs_status_t {
        if (vobh == nullptr) return vob_read::invalid_arg(kModule, "vob_act_timeline_add_obj", __LINE__);
        int level = 0;
        // A failed feature-level read returns its status, and neither write is attempted.
        if (const tbs_status_t status = map_get_feature_level(vobh, &level); status != TBS_ST_OK) return status;
        if (level >= kTimelineObjectsLevel) {
            return pfl_timeline_add_obj(vobh, activity, kind, object, position, time, move_count, moves);
        }
        return act_timeline_add_obj(vobh, activity, kind, object, position, time, move_count, moves);
    });
}
