/* The VOB library's public version reads.
 *
 * Each call traces "<name> called" at level 3 under "vob" and runs the inner read of
 * vobstorlib/ver.h with the same arguments inside a cleanup frame, then checks the VOB's
 * session: a transaction the read left open outside a user transaction is aborted and the
 * call returns 1001; otherwise it returns the read's status. A failure raised inside aborts
 * the open transaction and is raised on to the caller's frame. */
#ifndef VOBSTORLIB_VOB_VER_H
#define VOBSTORLIB_VOB_VER_H

#include "vobstorlib/ver.h"

#ifdef __cplusplus
extern "C" {
#endif

tbs_status_t vob_ver_get_elem(vob_vob_h_t vobh, tbs_dbid_t version, tbs_dbid_t *element);
tbs_status_t vob_ver_get_elems(vob_vob_h_t vobh, int count, const tbs_dbid_t *versions, tbs_dbid_t *elements);
tbs_status_t vob_ver_get_elems_crdes(vob_vob_h_t vobh, int count, const tbs_dbid_t *versions, tbs_dbid_t *elements,
                                     tbs_dbid_t *crdes);
tbs_status_t vob_ver_get_branch(vob_vob_h_t vobh, tbs_dbid_t version, tbs_dbid_t *branch);
tbs_status_t vob_ver_get_branch_types(vob_vob_h_t vobh, int count, const tbs_dbid_t *versions,
                                      tbs_dbid_t *branch_types);
/* The number into *number also when the read fails: then VER_NUM_CHECKEDOUT (a checked-out
 * version answers 1002 with that number too). */
tbs_status_t vob_ver_get_ver_num(vob_vob_h_t vobh, tbs_dbid_t version, vob_ver_num_t *number);
tbs_status_t vob_ver_get_details(vob_vob_h_t vobh, int count, const tbs_dbid_t *versions, tbs_dbid_t *elements,
                                 tbs_dbid_t *branches, vob_ver_num_t *numbers);
tbs_status_t vob_ver_get_idstr(vob_vob_h_t vobh, tbs_dbid_t version, size_t size, char *buffer);
tbs_status_t vob_ver_get_pred_ver(vob_vob_h_t vobh, tbs_dbid_t version, tbs_dbid_t *pred);
tbs_status_t vob_ver_get_ckout_info(vob_vob_h_t vobh, tbs_dbid_t version, ver_ckout_info_t *info);
tbs_status_t vob_ver_ckout_get_master(vob_vob_h_t vobh, const ver_ckout_info_t *info, tbs_dbid_t *replica);
tbs_status_t vob_ver_has_label(vob_vob_h_t vobh, tbs_dbid_t version, tbs_dbid_t label_type, int *has);
tbs_status_t vob_ver_find_merge(vob_vob_h_t vobh, tbs_dbid_t from_version, tbs_dbid_t to_version, tbs_dbid_t *hlink);
tbs_status_t vob_ver_next_sub_branches(vob_vob_h_t vobh, tbs_dbid_t version, ob_cursor_t **cursor, int max,
                                       tbs_dbid_t *branches, int *count);
tbs_status_t vob_ver_next_labels(vob_vob_h_t vobh, tbs_dbid_t version, ob_cursor_t **cursor, int max,
                                 tbs_dbid_t *label_types, int *count);
tbs_status_t vob_ver_is_checked_out(vob_vob_h_t vobh, tbs_dbid_t version, int *checked_out);
tbs_status_t vob_ver_is_interesting(vob_vob_h_t vobh, tbs_dbid_t version, int requested, int *found);

/* Public version-map reads (no trigger session). */
tbs_status_t vob_vermap_is_vermap(vob_vob_h_t vobh, tbs_dbid_t label_type, int *is_vermap);
tbs_status_t vob_vermap_get_info(vob_vob_h_t vobh, tbs_dbid_t label_type, tbs_dbid_t *supertype);
tbs_status_t vob_vermap_lookup_ver(vob_vob_h_t vobh, tbs_dbid_t map, tbs_dbid_t element, tbs_dbid_t *version);

/* Links the task text to the version, or removes the link {0, 1, text}. */
tbs_status_t vob_ver_add_task(vob_vob_h_t vobh, tbs_dbid_t version, const char *task);
tbs_status_t vob_ver_rm_task(vob_vob_h_t vobh, tbs_dbid_t version, const char *task);

#ifdef __cplusplus
}
#endif

#endif
