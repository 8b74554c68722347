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

#ifdef __cplusplus
}
#endif

#endif
