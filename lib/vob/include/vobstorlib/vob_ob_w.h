/* Public administration calls on a VOB as a whole: creation, feature levels, VOB-wide flags,
 * dump and load. Each runs in a call frame of its own. */
#ifndef VOBSTORLIB_VOB_OB_W_H
#define VOBSTORLIB_VOB_OB_W_H

#include "tbs_ids.h"
#include "tbs_status.h"
#include "kssvclib/credutl.h"
#include "vobstorlib/map.h"
#include "vobstorlib/ob_w.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Creation, well-known objects and feature levels. */
/* ob_raise_feature_level without a received entry. */
tbs_status_t vob_ob_raise_feature_level(vob_vob_h_t vobh, int level, int skip_family_check,
                                        const vob_event_info_t *event);
/* ob_set_min_client_flevel with the caller privileged on the VOB's host. */
tbs_status_t vob_ob_set_min_client_flevel(vob_vob_h_t vobh, int level);

/* VOB-wide flags, modes and owner: the ob_set_ calls of ob_w.h in a call barrier. */
tbs_status_t vob_ob_set_replication(vob_vob_h_t vobh, int flag);
tbs_status_t vob_ob_set_pc_line_count(vob_vob_h_t vobh, int flag);
tbs_status_t vob_ob_set_remote_privileged(vob_vob_h_t vobh, int allowed);
tbs_status_t vob_ob_set_atomic_checkin(vob_vob_h_t vobh, int flag);
tbs_status_t vob_ob_set_srfm(vob_vob_h_t vobh, int flag);
tbs_status_t vob_ob_set_mod_master(vob_vob_h_t vobh);
tbs_status_t vob_ob_set_vob_owner_db(vob_vob_h_t vobh, const credutl_sid_credentials_t *owner);
tbs_status_t vob_ob_set_replay(vob_vob_h_t vobh, int flag, const tbs_oid_t *exporter);
tbs_status_t vob_ob_set_repair(vob_vob_h_t vobh, int flag, const tbs_oid_t *oid);
/* ob_evil_twin_set_info without a received entry. */
tbs_status_t vob_ob_evil_twin_set_info(vob_vob_h_t vobh, vob_evil_twin_enforcement_t mode, int second);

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
