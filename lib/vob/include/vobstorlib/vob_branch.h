/* The VOB library's public branch reads.
 *
 * Each call traces "<name> called" at level 3 under "vob" and runs the inner read of
 * vobstorlib/branch.h with the same arguments inside a cleanup frame, then checks the VOB's
 * session: a transaction the read left open outside a user transaction is aborted and the
 * call returns 1001; otherwise it returns the read's status. A failure raised inside aborts
 * the open transaction and is raised on to the caller's frame. */
#ifndef VOBSTORLIB_VOB_BRANCH_H
#define VOBSTORLIB_VOB_BRANCH_H

#include "vobstorlib/branch.h"

#ifdef __cplusplus
extern "C" {
#endif

tbs_status_t vob_branch_get_pname(vob_vob_h_t vobh, tbs_dbid_t branch, size_t size, char *buffer);
tbs_status_t vob_branch_get_elem(vob_vob_h_t vobh, tbs_dbid_t branch, tbs_dbid_t *element);
tbs_status_t vob_branch_get_elems_crdes(vob_vob_h_t vobh, int want_crdes, int count, const tbs_dbid_t *branches,
                                        tbs_dbid_t *elements, tbs_dbid_t *crdes);
tbs_status_t vob_branch_get_pred_ver(vob_vob_h_t vobh, tbs_dbid_t branch, tbs_dbid_t *version);
tbs_status_t vob_branch_get_parent_branch(vob_vob_h_t vobh, tbs_dbid_t branch, tbs_dbid_t *parent);
tbs_status_t vob_branch_get_sub_branch(vob_vob_h_t vobh, tbs_dbid_t branch, tbs_dbid_t branch_type,
                                       tbs_dbid_t *sub_branch);
tbs_status_t vob_branch_get_ver(vob_vob_h_t vobh, tbs_dbid_t branch, vob_ver_num_t number, tbs_dbid_t *version);
tbs_status_t vob_branch_get_latest_ver(vob_vob_h_t vobh, tbs_dbid_t branch, tbs_dbid_t *version);
tbs_status_t vob_branch_get_ckout_ver(vob_vob_h_t vobh, tbs_dbid_t branch, const tbs_uuid_t *view_uuid,
                                      tbs_dbid_t *version);
tbs_status_t vob_branch_get_label_ver(vob_vob_h_t vobh, tbs_dbid_t branch, tbs_dbid_t label_type,
                                      tbs_dbid_t *version);
tbs_status_t vob_branch_next_sub_branches(vob_vob_h_t vobh, tbs_dbid_t branch, ob_cursor_t **cursor, int max,
                                          tbs_dbid_t *branches, int *count);
tbs_status_t vob_branch_next_vers(vob_vob_h_t vobh, tbs_dbid_t branch, ob_cursor_t **cursor, int max,
                                  tbs_dbid_t *versions, int *count);
tbs_status_t vob_branch_get_next_ver_num(vob_vob_h_t vobh, tbs_dbid_t branch, vob_ver_num_t *number);

/* ---- writes ---- (barrier, trigger session and invalidation as the element writes) */
/* After the process-layer lock test of the branch's type. */
tbs_status_t vob_branch_delete(vob_vob_h_t vobh, tbs_dbid_t branch, const char *view_tag,
                               const vob_event_info_t *event);
/* After the process-layer check of new_type without an activity. */
tbs_status_t vob_branch_change_type(vob_vob_h_t vobh, tbs_dbid_t branch, tbs_dbid_t new_type, const char *view_tag,
                                    const vob_event_info_t *event);
tbs_status_t vob_branch_reserve(vob_vob_h_t vobh, tbs_dbid_t branch, const char *view_host, const char *view_stg_path,
                                const tbs_uuid_t *view_uuid, const char *view_tag, const vob_event_info_t *event);
/* With an empty view tag the triggers get trigger_view_tag and no cache is invalidated. */
tbs_status_t vob_branch_unreserve_int(vob_vob_h_t vobh, tbs_dbid_t branch, const char *view_host,
                                      const char *view_stg_path, const tbs_uuid_t *view_uuid, const char *view_tag,
                                      const vob_event_info_t *event, const char *trigger_view_tag);
tbs_status_t vob_branch_unreserve(vob_vob_h_t vobh, tbs_dbid_t branch, const char *view_host,
                                  const char *view_stg_path, const tbs_uuid_t *view_uuid, const char *view_tag,
                                  const vob_event_info_t *event);
/* branch_clear_pending_co_flag, without barrier. */
tbs_status_t vob_branch_clear_pending_co_flag(vob_vob_h_t vobh, tbs_dbid_t branch);

#ifdef __cplusplus
}
#endif

#endif
