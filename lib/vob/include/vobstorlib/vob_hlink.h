/* The VOB library's public hyperlink reads.
 *
 * Each call traces "<name> called" at level 3 under "vob". The reads run one inner read of
 * hlink.h with the caller's arguments in the same order inside a cleanup frame, then check
 * the VOB's session: a transaction left open outside a user transaction is aborted and the
 * call returns 1001; otherwise the read's status comes back unchanged. The free and the text
 * forms only trace and forward. The inner reads' contracts hold here. */
#ifndef VOBSTORLIB_VOB_HLINK_H
#define VOBSTORLIB_VOB_HLINK_H

#include <stddef.h>

#include "kssvclib/stg.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "vobstorlib/hlink.h"
#include "vobstorlib/event.h"
#include "vobstorlib/map.h"

#ifdef __cplusplus
extern "C" {
#endif

tbs_status_t vob_hlink_get_idstr(vob_vob_h_t vobh, tbs_dbid_t hlink, size_t size, char *buffer);
/* hlink_get_info, other VOBs looked up with their messages. */
tbs_status_t vob_hlink_get_info(vob_vob_h_t vobh, tbs_dbid_t hlink, stg_area_t area, hlink_info_t *info);
tbs_status_t vob_hlink_hlinkh_get_hlink(vob_vob_h_t vobh, tbs_dbid_t handle, vob_vob_h_t *home, tbs_dbid_t *hlink);
tbs_status_t vob_hlink_hlinkh_get_arrow(vob_vob_h_t vobh, tbs_dbid_t handle, hlink_arrow_t *arrow);
/* hlink_hlinkh_get_info, other VOBs looked up quietly. */
tbs_status_t vob_hlink_hlinkh_get_info(vob_vob_h_t vobh, tbs_dbid_t handle, stg_area_t area, hlink_info_t *info);
/* hlink_hlinkh_get_one_obj, other VOBs looked up with their messages. */
tbs_status_t vob_hlink_hlinkh_get_one_obj(vob_vob_h_t vobh, tbs_dbid_t handle, int to_end, int tolerate,
                                          vob_vob_h_t *end_vobh, tbs_dbid_t *dbid, int *unavailable);
/* hlink_hlinkhs_get_objs, other VOBs looked up with their messages. */
tbs_status_t vob_hlink_hlinkhs_get_objs(vob_vob_h_t vobh, const tbs_dbid_t *handles, int count, int to_end,
                                        int tolerate, vob_vob_h_t *vobhs, tbs_dbid_t *dbids, int *unavailable);
tbs_status_t vob_hlink_get_text(vob_vob_h_t vobh, tbs_dbid_t hlink, stg_area_t area, int from, char **text);
tbs_status_t vob_hlink_view_has_hlink(vob_vob_h_t vobh, const tbs_uuid_t *view, int *has);
tbs_status_t vob_hlink_free_hlink_info(hlink_info_t *info);
tbs_status_t vob_hlink_fmt_info(const hlink_info_t *info, const char *from_name, const char *to_name,
                                stg_area_t area, char **text);
tbs_status_t vob_hlink_fmt_single_ended_info(const hlink_info_t *info, int from_side, const char *name,
                                             stg_area_t area, char **text);

/* Deletes the hyperlink as the process layer's own removals do (hlink_delete by dbid, as an
 * internal write), then refreshes the views' caches of both ends for path (a failed refresh
 * does not fail the call). A Change hyperlink (well-known index 25) may go only when its
 * activity lies in a process VOB: a project VOB's is refused with "Hyperlinks of type "%s" can
 * not be directly manipulated. ..." (the type's selector) and 1001, any other VOB type is an
 * internal error and 1001. Present form: hyperlinks of the process layer's types only (others
 * need a trigger session: internal error, 1001). */
tbs_status_t vob_hlink_delete_pfl(vob_vob_h_t vobh, tbs_dbid_t hlink, const char *path,
                                  const vob_event_info_t *event);

#ifdef __cplusplus
}
#endif

#endif
