/* Relocation of objects into another VOB: creations that keep the source's identifiers, and
 * the writes relocation forwards to the target VOB in a call frame. */
#ifndef VOBSTORLIB_VOB_DUP_W_H
#define VOBSTORLIB_VOB_DUP_W_H

#include "tbs_ids.h"
#include "tbs_status.h"
#include "vob_types.h"
#include "tbssvclib/vob_records.h"
#include "vobstorlib/map.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Creations with the source's identifiers kept. */

/* Each duplicates one object of source into target under the source object's oid: the
 * creation is replayed into target from a log entry built here (origin target's own replica,
 * entry id 0, operation code by target's feature level), with replay_label handed to the
 * replay for what it prints. The caller must be privileged or target's owner (1051), and a
 * locked target directory, type or branch refuses as the ordinary creation would (1040);
 * both are tested before anything is written. event: the creation's event; event_buffer:
 * caller storage that receives it in the entry's form (whole seconds). *oid is the source
 * object's oid; *created 1 when the object was made, 0 (status 0, nothing done) when target
 * already has an object of that oid. A missing target object the creation needs returns its
 * lookup status. Each runs behind the call barrier of both handles: after success the
 * end-of-call check of source and target (1001 when it fails). Null handles or outputs,
 * a null name or event: 1072. */

/* A symbolic link cataloged as name in the target directory version dir_version; the new
 * link gets an "import" event of operation "relocate" from second_event. */
tbs_status_t vob_dup_create_slink(vob_vob_h_t target, vob_vob_h_t source, tbs_dbid_t slink, tbs_dbid_t dir_version,
                                  const char *name, const vob_event_info_t *event,
                                  const vob_event_info_t *second_event, const char *replay_label,
                                  vob_event_legacy_info_t *event_buffer, tbs_oid_t *oid, int *created);
/* An element with its main branch and version 0 (all three under their source oids), of the
 * target element type eltype, cataloged as name in dir_version (0: none); the new element
 * gets an "import" event of operation "relocate" from second_event. */
tbs_status_t vob_dup_create_elem(vob_vob_h_t target, vob_vob_h_t source, tbs_dbid_t element, tbs_dbid_t eltype,
                                 tbs_dbid_t dir_version, const char *name, const vob_event_info_t *event,
                                 const vob_event_info_t *second_event, const char *replay_label,
                                 vob_event_legacy_info_t *event_buffer, tbs_oid_t *oid, int *created);
/* A branch of the source element with its version 0, of the target branch type brtype; the
 * element and the version it sprouts from must be in target. Version 0 records the
 * relocation placeholder container when its source version has a container. */
tbs_status_t vob_dup_create_branch(vob_vob_h_t target, vob_vob_h_t source, tbs_dbid_t element, tbs_dbid_t branch,
                                   tbs_dbid_t brtype, const vob_event_info_t *event, const char *replay_label,
                                   vob_event_legacy_info_t *event_buffer, tbs_oid_t *oid, int *created);
/* A version (or derived-object version) of the source branch, whose branch must be in target:
 * the target branch is checked out (view_host, view_stg_path, view_uuid: the checkout's view)
 * and the checkout checked in as the source version. pred_version: the target version it
 * follows; the checkout records the relocation placeholder container of the nearest
 * predecessor with data when the source version has a container. cr_sent: the config-record
 * chains already sent, as oplog_build_cr_info keeps them (derived objects). 1062 when the
 * chain's storage cannot be had. */
tbs_status_t vob_dup_create_version(vob_vob_h_t target, vob_vob_h_t source, tbs_dbid_t version,
                                    tbs_dbid_t pred_version, tbs_dbid_t branch, struct hash_table **cr_sent,
                                    const vob_event_info_t *event, const char *replay_label, const char *view_host,
                                    const char *view_stg_path, const tbs_uuid_t *view_uuid,
                                    vob_event_legacy_info_t *event_buffer, tbs_oid_t *oid, int *created);

/* Writes forwarded to the target VOB. */

#ifdef __cplusplus
}
#endif

#endif
