/* The VOB library's public calls on the current change-set activity of a view in a project
 * VOB: the inner calls of vobstorlib/pfl_view.h of the same name (the writes with no received
 * entry) behind the call barrier, traced under "vob". */
#ifndef VOBSTORLIB_VOB_PFL_VIEW_H
#define VOBSTORLIB_VOB_PFL_VIEW_H

#include "vobstorlib/pfl_view.h"

#ifdef __cplusplus
extern "C" {
#endif

tbs_status_t vob_pfl_view_get_activity(vob_vob_h_t vobh, const tbs_uuid_t *view_uuid, tbs_dbid_t *activity);
tbs_status_t vob_pfl_view_set_activity(vob_vob_h_t vobh, const tbs_uuid_t *view_uuid, tbs_dbid_t activity,
                                       const vob_event_info_t *event);
tbs_status_t vob_pfl_view_unset_activity(vob_vob_h_t vobh, const tbs_uuid_t *view_uuid,
                                         const vob_event_info_t *event);

#ifdef __cplusplus
}
#endif

#endif
