/* Public administration calls on a VOB as a whole: creation, feature levels, VOB-wide flags,
 * dump and load. Each runs in a call frame of its own. */
#ifndef VOBSTORLIB_VOB_OB_W_H
#define VOBSTORLIB_VOB_OB_W_H

#include "tbs_ids.h"
#include "tbs_status.h"
#include "vobstorlib/map.h"
#include "vobstorlib/ob_w.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Creation, well-known objects and feature levels. */

/* VOB-wide flags, modes and owner. */

/* Dump, load and reformat. */

/* Protection of the storage (no call frame). vob_ob_protectvob_scan first refuses more than
 * 32 groups to add or to remove (message, 1001). */
tbs_status_t vob_ob_using_filer_stg(vob_vob_h_t vobh, int *filer);
tbs_status_t vob_ob_protectvob_scan(vob_vob_h_t vobh, const credutl_sid_t *new_owner, const credutl_sid_t *new_group,
                                    const credutl_sid_t *add, int add_count, const credutl_sid_t *remove,
                                    int remove_count, int *local, int *correct, const char **pool_name,
                                    ob_protectvob_scan_t **scan);
tbs_status_t vob_ob_protectvob_pool_on_filer(void *unused, int *on_filer, const ob_protectvob_scan_t *scan);
tbs_status_t vob_ob_protectvob(vob_vob_h_t vobh, int abandon, int force, ob_protectvob_scan_t **scan);

#ifdef __cplusplus
}
#endif

#endif
