/* Cached reads of single facts about one object, and the VOB's well-known objects.
 *
 * Each read answers from the handle's cache when it can, else runs one database procedure
 * in a read transaction level of its own (nested inside any transaction the caller holds)
 * and saves the answer while the cache is on. Failures null the outputs and report the
 * database status (map_db_report_error_trace). Optional outputs may be null. */
#ifndef VOBSTORLIB_MAP_OBJ_H
#define VOBSTORLIB_MAP_OBJ_H

#include "tbs_ids.h"
#include "tbs_status.h"
#include "vob_types.h"
#include "vobstorlib/map.h"

/* Well-known object indexes the library reads itself. */
enum { MAP_WKOBJ_VOB = 1, MAP_WKOBJ_ROOT_DIR = 2, MAP_WKOBJ_LOCAL_REPLICA = 21, MAP_WKOBJ_MAX = 86 };

/* Replica preserve modes. */
enum { MAP_PRESERVE_NONE = 0, MAP_PRESERVE_ALL = 1, MAP_PRESERVE_NOT = 2, MAP_PRESERVE_PERMS = 3 };

#ifdef __cplusplus
extern "C" {
#endif

/* The dbid recorded under the well-known index (0..86; others are an internal error and
 * 1001 before any call); 0 with status 0 when the VOB has none there. */
tbs_status_t map_get_wk_obj(vob_vob_h_t vobh, int index, tbs_dbid_t *dbid);
/* The well-known index of the dbid among the indexes of the meta type; 0 when none. */
tbs_status_t map_find_wk_obj(vob_vob_h_t vobh, tbs_dbid_t dbid, vob_mtype_t mtype, int *index);
/* Flag word, meta type, type dbid and oid of an object in one read; *from_db 1 when the
 * database was asked, 0 when every asked value was cached. Outside a transaction the quick
 * procedure is used while the server has it. */
tbs_status_t map_obj_get_info_general(vob_vob_h_t vobh, tbs_dbid_t dbid, vob_object_flags_t *flags, vob_mtype_t *mtype,
                                      tbs_dbid_t *type, tbs_oid_t *oid, int *from_db);
tbs_status_t map_obj_get_info(vob_vob_h_t vobh, tbs_dbid_t dbid, vob_object_flags_t *flags, vob_mtype_t *mtype,
                              tbs_dbid_t *type, tbs_oid_t *oid);
tbs_status_t map_obj_get_mtype(vob_vob_h_t vobh, tbs_dbid_t dbid, vob_mtype_t *mtype);
tbs_status_t map_obj_get_mtype_general(vob_vob_h_t vobh, tbs_dbid_t dbid, vob_mtype_t *mtype, int *from_db);
tbs_status_t map_obj_get_flags(vob_vob_h_t vobh, tbs_dbid_t dbid, vob_object_flags_t *flags);
tbs_status_t map_obj_get_type(vob_vob_h_t vobh, tbs_dbid_t dbid, tbs_dbid_t *type);
tbs_status_t map_obj_get_oid(vob_vob_h_t vobh, tbs_dbid_t dbid, tbs_oid_t *oid);
/* The kind of a pool (1 source, 2 derived, 3 cleartext) through the pool-kind cache; 0 on failure. */
tbs_status_t map_pool_get_poolkind(vob_vob_h_t vobh, tbs_dbid_t pool, int *pool_kind);
/* Always asks the database, then saves the answer. */
tbs_status_t map_obj_get_oid_readthru(vob_vob_h_t vobh, tbs_dbid_t dbid, tbs_oid_t *oid);
/* The dbid of an oid; 1002 without a message when the VOB has no such object. */
tbs_status_t map_obj_oid_to_dbid(vob_vob_h_t vobh, const tbs_oid_t *oid, tbs_dbid_t *dbid);
/* The user object of an identity in a domain; 1002 (dbid 0) when none. */
tbs_status_t map_get_userobj(vob_vob_h_t vobh, tbs_dbid_t domain, const char *identity, tbs_dbid_t *user);
/* The master replica of an object; 1002 when none. */
tbs_status_t map_get_master(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t *master);
/* The element and the branch of a version. */
tbs_status_t map_ver_get_elem(vob_vob_h_t vobh, tbs_dbid_t version, tbs_dbid_t *element);
tbs_status_t map_ver_get_branch(vob_vob_h_t vobh, tbs_dbid_t version, tbs_dbid_t *branch);
/* The preserve mode of a replica: 1 when it preserves all (flag 0x100), else 3 when it
 * preserves permissions (flag 0x10000, feature level 4 and up), else 2; 0 on failure. */
tbs_status_t map_replica_get_fk_preserve(vob_vob_h_t vobh, tbs_dbid_t replica, int *mode);
/* The VOB's feature level, from transaction information not older than 300 seconds. */
tbs_status_t map_get_feature_level(vob_vob_h_t vobh, int *level);

/* The meta type of the objects under a well-known index; 0 for an unused or unknown index. */
vob_mtype_t map_wk_obj_mtype(int index);

#ifdef __cplusplus
}
#endif

#endif
