/* Public calls on pools: each runs its inner pool operation (pool.h) in the library's call
 * frame; the writes then refresh the views named by pathname. */
#ifndef VOBSTORLIB_VOB_POOL_H
#define VOBSTORLIB_VOB_POOL_H

#include "vobstorlib/pool.h"

#ifdef __cplusplus
extern "C" {
#endif

tbs_status_t vob_pool_get_poolkind(vob_vob_h_t vobh, tbs_dbid_t pool, vob_poolkind_t *kind);
tbs_status_t vob_pool_get_info(vob_vob_h_t vobh, tbs_dbid_t pool, stg_area_t area, vob_pool_info_t *info);
tbs_status_t vob_pool_free_info(vob_vob_h_t vobh, vob_pool_info_t *info);
tbs_status_t vob_pool_get_pname(vob_vob_h_t vobh, tbs_dbid_t pool, int form, size_t size, char *buffer);
tbs_status_t vob_pool_check_used(vob_vob_h_t vobh, tbs_dbid_t pool, int quiet, int *used);
/* Below feature level 8 nothing. Otherwise asks the VOB server whether the file system of
 * the pool named pool_name (obsolete pools included) takes ACLs: a warning when it does not;
 * the lookup's or the call's failure (1001 without a server handle). */
tbs_status_t vob_pool_check_fs_acls(vob_vob_h_t vobh, const char *pool_name);
/* pool_create, then the view named by pathname refreshed for the new pool ("mkpool"). */
tbs_status_t vob_pool_create(vob_vob_h_t vobh, const char *name, int kind, const char *link_text,
                             const char *extra_dir, int size_max, int size_reclaim, int age, const char *alert_cmd,
                             const char *pathname, const vob_event_info_t *event, tbs_dbid_t *pool);
/* pool_update, then the view refreshed for the pool ("modpool"). */
tbs_status_t vob_pool_update(vob_vob_h_t vobh, tbs_dbid_t pool, int size_max, int size_reclaim, int age,
                             const char *alert_cmd, const char *pathname, const vob_event_info_t *event);
/* pool_delete, then every cached state of the view invalidated ("rmpool"). */
tbs_status_t vob_pool_delete(vob_vob_h_t vobh, tbs_dbid_t pool, const char *pathname,
                             const vob_event_info_t *event);
tbs_status_t vob_pool_create_pooldir(vob_vob_h_t vobh, const char *name, int kind, const char *link_text);

#ifdef __cplusplus
}
#endif

#endif
