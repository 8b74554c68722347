/* Client utilities: splitting a pathname at its VOB tag, VOB-tag syntax, and a cache of the
 * host names and storage pathnames of views. */
#ifndef VOBSTORLIB_VOB_UTL_CLIENT_H
#define VOBSTORLIB_VOB_UTL_CLIENT_H

#include <stddef.h>

#include "kssvclib/hash.h"
#include "kssvclib/stg.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "vobstorlib/map.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Splits pname ("src\dir\file", leading separators allowed) at its first component, the VOB
 * tag, looked up in the default region as "/src" and then "\src". Gives the stored tag, the
 * VOB and replica uuids, the server host, the storage pathname this host reaches the VOB by,
 * the host-local storage pathname and the rest of pname ("dir\file"). 0; 1052 for an unknown
 * tag or replica; 1084 when a text does not fit its buffer; 1001 when the registry holds the
 * tag or the replica more than once; a registry failure's status. */
tbs_status_t vob_utl_lookup_vob_prefix(const char *pname, size_t tag_size, char *tag, tbs_uuid_t *vob_uuid,
                                       tbs_uuid_t *replica_uuid, size_t host_size, char *host, size_t stg_size,
                                       char *stg, size_t host_stg_size, char *host_stg, size_t rest_size,
                                       char *rest);

/* 1 when tag is a valid VOB tag (a separator, then at least one character that is not one,
 * storable in the registry), with *single 1 when it has one component, else 0; 0 for an
 * invalid tag, *single untouched. */
int vob_utl_is_valid_vob_tag_syntax(const char *tag, int *single);

/* A cache of view host names and host-local storage pathnames keyed by view uuid. */
typedef hash_table_t vob_utl_view_host_info_cache_t;

/* A new empty cache, or null when memory runs out. */
vob_utl_view_host_info_cache_t *vob_utl_new_view_host_info_cache(void);
/* Frees the cache and its strings and sets *cache null; null does nothing. */
void vob_utl_delete_view_host_info_cache(vob_utl_view_host_info_cache_t **cache);
/* The view's host and host-local storage pathname: from the cache (may be null), else the
 * registry, else the view registration in the VOB of vobh (may be null). A registry answer
 * or a VOB answer is entered in the cache. 0; 1001 without a uuid or buffer; 1084 when a
 * text does not fit; 1062 when the cache cannot hold it; the failed lookup's status. */
tbs_status_t vob_utl_get_view_host_info(const tbs_uuid_t *view_uuid, vob_utl_view_host_info_cache_t *cache,
                                        vob_vob_h_t vobh, size_t host_size, char *host, size_t host_stg_size,
                                        char *host_stg);

/* The handles of every VOB of the registry (with local_only those served by this host),
 * each with its database session closed, in a growable array in area (a real area: 1001
 * otherwise). A VOB that cannot be reached is skipped with a warning. 0; a registry failure
 * ends the walk with its status (the handles found so far are given). */
tbs_status_t vob_utl_get_all_vobs(int local_only, stg_area_t area, vob_vob_h_t **vobs, int *count);

/* The activities whose change set holds the version, from the Change hyperlinks to it: their
 * VOB handles and dbids in growable heap arrays (null when none). An activity whose VOB
 * cannot be reached is counted in *unavailable_count with a warning unless quiet. 0; a failed
 * read (outputs then null, count 0). An activity of a project VOB counts only when its own
 * change set holds the version, not for the Change hyperlink alone. */
tbs_status_t vob_utl_get_activities(vob_vob_h_t vobh, tbs_dbid_t version, int quiet, int *count,
                                    vob_vob_h_t **vobs, tbs_dbid_t **activities, int *unavailable_count);
/* The versions of the activity's change set, from its Change hyperlinks (an activity of a
 * project VOB answers from its own change set): with checkouts_only
 * only checked-out versions, and with a view uuid (not nil) only those checked out in that
 * view. *count counts them; when vobs and versions are given their handles and dbids come in
 * growable heap arrays. Unreachable versions as in vob_utl_get_activities. 0; a failed read
 * (outputs then null, count 0). */
tbs_status_t vob_utl_get_change_set(vob_vob_h_t vobh, tbs_dbid_t activity, int checkouts_only,
                                    const tbs_uuid_t *view_uuid, int quiet, vob_vob_h_t **vobs,
                                    tbs_dbid_t **versions, int *count, int *unavailable_count);

/* The pathnames of object (a directory or file element, a directory, derived-object or plain
 * version) in the view of tag view, starting at the VOB's mount directory: for each
 * directory that catalogs it, the version the view selects, under each name it has there.
 * In a growable array in area, the texts too. 0; 1001 without an object; 1002 for an object
 * of another meta type; a failed read (the outputs then null). */
tbs_status_t vob_utl_get_visible_pnames(vob_vob_h_t vobh, tbs_dbid_t object, const char *view, stg_area_t area,
                                        int *count, char ***pnames);
/* As vob_utl_get_visible_pnames for every version of the directories that catalogs the
 * object, as version-extended pathnames, one for each directory pathname and name, in the
 * order of the pathnames without versions. */
tbs_status_t vob_utl_get_significant_pnames(vob_vob_h_t vobh, tbs_dbid_t object, const char *view,
                                            stg_area_t area, int *count, char ***pnames);

/* Waits until no VOB of the count handles is locked for the caller: with honour_exclusions
 * a lock whose exception list holds the caller does not count. Rechecks every 60 seconds,
 * with a note naming the blocking VOB unless quiet; after timeout_minutes waits (0: no
 * limit) a message and 1001. 0 when nothing blocks; 1001 when a handle has an open
 * transaction. */
tbs_status_t vob_utl_wait4_unlock_voblist(const vob_vob_h_t *vobs, int count, int quiet, int honour_exclusions,
                                          int timeout_minutes);

/* 1 when the VOB is replicated and its local replica masters at least one object, 0 when
 * it masters none; 1 also when that cannot be found out. */
int vob_utl_replica_masters_objects(vob_vob_h_t vobh);

/* Makes the next ACL-recovery-mode query of the handle read its setting again. */
tbs_status_t vob_utl_reset_acl_recovery_mode_check_time(vob_vob_h_t vobh);
/* Turn ACL recovery mode on (acls off) or back to the setting (acls on) for the handle; with
 * "vob" traced at level 4 the mode now in force is traced. */
void vob_utl_map_acls_off(vob_vob_h_t vobh);
void vob_utl_map_acls_on(vob_vob_h_t vobh);

/* utl_set_hostname: records the host of a VOB storage directory. */
tbs_status_t vob_utl_set_hostname(const char *stg_pname, const char *host);
/* mfs_strip_leaf: pname split into its directory and its leaf. */
tbs_status_t vob_utl_strip_leaf(const char *pname, size_t dir_size, char *dir, size_t leaf_size, char *leaf);

#ifdef __cplusplus
}
#endif

#endif
