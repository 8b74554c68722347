/* Public administration calls on a VOB as a whole: creation, feature levels, VOB-wide flags,
 * dump and load. Each runs in a call frame of its own. */
#ifndef VOBSTORLIB_VOB_OB_W_H
#define VOBSTORLIB_VOB_OB_W_H

#include "tbs_ids.h"
#include "tbs_status.h"
#include "kssvclib/credutl.h"
#include "tbssvclib/vob_records.h"
#include "vobstorlib/map.h"
#include "vobstorlib/ob_w.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Creation, well-known objects and feature levels. */
/* ob_create for the storage pathname made absolute and picked as this process reaches it
 * (a pathname that cannot be made absolute: message 27 of "vob"; one too long: 1084). The
 * _schema form passes no micro-replica flag, vob_ob_create_fl the default schema too. */
tbs_status_t vob_ob_create_fl_schema_int(const char *stg, const char *host, const char *host_path,
                                         const tbs_oid_t *vob_oid, const tbs_uuid_t *replica_uuid, int storage_only,
                                         int micro_replica, int type, int no_registry, int level, long schema,
                                         const char *comment, vob_vob_h_t *out);
tbs_status_t vob_ob_create_fl_schema(const char *stg, const char *host, const char *host_path,
                                     const tbs_oid_t *vob_oid, const tbs_uuid_t *replica_uuid, int storage_only,
                                     int type, int no_registry, int level, long schema, const char *comment,
                                     vob_vob_h_t *out);
tbs_status_t vob_ob_create_fl(const char *stg, const char *host, const char *host_path, const tbs_oid_t *vob_oid,
                              const tbs_uuid_t *replica_uuid, int storage_only, int type, int no_registry, int level,
                              const char *comment, vob_vob_h_t *out);
/* Rewrites the VOB's registry entry (ob_set_vob_obj_rgy_attrs) from what the handle tells of
 * the VOB; the _replicated_attr form with replication kind 1 when replicated, else 0. */
tbs_status_t vob_ob_set_vob_obj_rgy_attrs(vob_vob_h_t vobh, const char *region, int replication, int no_removal);
tbs_status_t vob_ob_update_vob_rgy_replicated_attr(vob_vob_h_t vobh, const char *region, int replicated,
                                                   int no_removal);
/* ob_raise_feature_level without a received entry; a raise to 8 or more (the default level
 * included) then gives every object its default role map (ob_verify_default_rolemap). */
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

/* ob_needs_reformat in a call frame. */
tbs_status_t vob_ob_needs_reformat(vob_vob_h_t vobh, const char *db_pathname, int silent, int *needs);
/* ob_dump in a call frame. *vobh takes the fresh handle after success; after a failure it is
 * left as it was unless the dump closed it, and is then null. */
tbs_status_t vob_ob_dump(vob_vob_h_t *vobh, int keep_dump_dir);
/* ob_load with the loader's own schema, in a call frame; *vobh as with vob_ob_dump. */
tbs_status_t vob_ob_load(vob_vob_h_t *vobh, int remove_old, const vob_event_info_t *event);
/* ob_load with the schema version (0x7fffffff: the loader's own), in a call frame. */
tbs_status_t vob_ob_load_schema(vob_vob_h_t *vobh, int remove_old, const vob_event_info_t *event, long schema);
/* ob_reformat in a call frame; *vobh the handle opened (null when none was). */
tbs_status_t vob_ob_reformat(const char *stg_pname, const char *host, const char *host_pname, vob_vob_h_t *vobh);
/* ob_replica_finish in a call frame. */
tbs_status_t vob_ob_replica_finish(vob_vob_h_t vobh, const tbs_oid_t *new_replica_oid);
/* ob_replica_dump and ob_replica_load (the loader's own schema, or the one given), traced
 * without a call frame. */
tbs_status_t vob_ob_replica_dump(vob_vob_h_t vobh, const char *directory);
tbs_status_t vob_ob_replica_load(vob_vob_h_t vobh, const char *directory);
tbs_status_t vob_ob_replica_load_schema(vob_vob_h_t vobh, const char *directory, long schema);
/* Protection of the storage (no call frame). vob_ob_protectvob_scan first refuses more than
 * 32 groups to add or to remove (message, 1001). */
tbs_status_t vob_ob_using_filer_stg(vob_vob_h_t vobh, int *filer);
tbs_status_t vob_ob_protectvob_scan(vob_vob_h_t vobh, const credutl_sid_t *new_owner, const credutl_sid_t *new_group,
                                    const credutl_sid_t *add, int add_count, const credutl_sid_t *remove,
                                    int remove_count, int *local, int *correct, const char **pool_name,
                                    ob_protectvob_scan_t **scan);
tbs_status_t vob_ob_protectvob_pool_on_filer(void *unused, int *on_filer, const ob_protectvob_scan_t *scan);
tbs_status_t vob_ob_protectvob(vob_vob_h_t vobh, int abandon, int force, ob_protectvob_scan_t **scan);

/* ACL enforcement of a VOB. */
/* The inner operations behind the call barrier; the change passes no received entry. */
tbs_status_t vob_ob_protectvob_set_acl_enforcement(vob_vob_h_t vobh, int level);
tbs_status_t vob_ob_verify_default_rolemap(vob_vob_h_t vobh);
tbs_status_t vob_ob_update_container_acls(vob_vob_h_t vobh);

/* Deletion of a VOB. */
/* ob_delete in a call frame, the database deleted without a login name (vob_ob_delete) or
 * logged in the name of the caller's login (vob_ob_delete_user). *vobh is null after
 * success. */
tbs_status_t vob_ob_delete(vob_vob_h_t *vobh, int keep_registry);
tbs_status_t vob_ob_delete_user(vob_vob_h_t *vobh, int keep_registry);

/* Removal of a view's references from a VOB; storage pathnames to uuids. */
/* ob_delete_view_refs, without a frame or a trace. */
tbs_status_t vob_ob_delete_view_refs(vob_vob_h_t vobh, const tbs_uuid_t *view_uuid, const vob_event_info_t *event);
/* The VOB oid of the storage directory's identity file (map_stg_pname_to_vob_uuid). */
tbs_status_t vob_ob_stg_pname_to_vob_uuid(const char *stg_pname, tbs_oid_t *vob_oid);
/* The replica uuid of the storage directory's identity file (map_stg_pname_to_replica_uuid). */
tbs_status_t vob_ob_stg_pname_to_replica_uuid(const char *stg_pname, tbs_uuid_t *replica_uuid);
/* The same without messages (map_read_replica_uuid, quiet); 1052 when the file is missing. */
tbs_status_t vob_ob_stg_pname_to_replica_uuid_silent(const char *stg_pname, tbs_uuid_t *replica_uuid);

#ifdef __cplusplus
}
#endif

#endif
