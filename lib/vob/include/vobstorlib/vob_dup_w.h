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

/* Each runs behind the call barrier: the write as described, on its success the view of
 * view_tag invalidated (nothing without a tag), then the end-of-call check of the handle,
 * whose failure answers 1001; otherwise the write's status. */

/* vob_dup_copy_type flag beside the TYPE_COPY_* ones: no lookup of the name, no trigger
 * session and no current event. */
enum { VOB_DUP_COPY_NO_TRIGGERS = 0x40 };

/* slink_create_cat of a new symbolic link (new oid) cataloged as name in dir_version,
 * replicated directories allowed, mastership not tested; the name is invalidated (mkslink). */
tbs_status_t vob_dup_slink_create_cat(vob_vob_h_t vobh, tbs_dbid_t dir_version, const char *name, const char *text,
                                      int checkout_required, const char *view_tag, const vob_event_info_t *event,
                                      tbs_dbid_t *link);
/* hlink_create from `from` in from_vobh to `to` in to_vobh, no type acquisition, without the
 * attach comment, warnings where a rule allows them, internal. Then each end (a version's or
 * branch's element in its place) is invalidated in its VOB (mkhlink) and the end-of-call
 * check runs on both handles. A failing read of an end or a failing creation is returned at
 * once, nothing created. */
tbs_status_t vob_dup_hlink_create(vob_vob_h_t from_vobh, tbs_dbid_t from, tbs_dbid_t home_type, const char *from_text,
                                  vob_vob_h_t to_vobh, tbs_dbid_t to, tbs_dbid_t other_type, const char *to_text,
                                  int to_first, int unidirectional, const char *view_tag,
                                  const vob_event_info_t *event, tbs_dbid_t *hlink);
/* obj_add_trigger (mismatches not quiet); the object is invalidated (mktrigger). */
tbs_status_t vob_dup_obj_add_trigger(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t trtype, int list, int skip_match,
                                     const char *view_tag, const vob_event_info_t *event);
/* obj_add_attr without the "Added attribute" comment, logged; the object, or a version's
 * element, is invalidated (mkattr). A failing read of the object is returned before the write. */
tbs_status_t vob_dup_obj_add_attr(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t attr_type, const vob_value_t *value,
                                  int replace, const char *view_tag, const vob_event_info_t *event);
/* ver_add_label on the version's element; the element is invalidated (mklabel). The version
 * that carried the label before into *previous (may be null). */
tbs_status_t vob_dup_ver_add_label(vob_vob_h_t vobh, tbs_dbid_t version, tbs_dbid_t label_type, int replace,
                                   const char *view_tag, const vob_event_info_t *event, tbs_dbid_t *previous);
/* nsdir_catalog_obj, replicated directories allowed, logged, mastership not tested; the name
 * is invalidated (lnname). */
tbs_status_t vob_dup_nsdir_catalog_obj(vob_vob_h_t vobh, tbs_dbid_t dir_version, const char *name, tbs_dbid_t object,
                                       int checkout_required, const char *view_tag, int no_co_comment,
                                       const vob_event_info_t *event);
/* nsdir_uncatalog_obj without checkout or events, replicated directories allowed, logged,
 * mastership not tested; the name is invalidated (rmname). The removed object into *object
 * (may be null). */
tbs_status_t vob_dup_nsdir_uncatalog_obj(vob_vob_h_t vobh, tbs_dbid_t dir_version, const char *name,
                                         const char *view_tag, int no_co_comment, const vob_event_info_t *event,
                                         tbs_dbid_t *object);
/* Copies source_type of source_vobh into dest_vobh as name (type_copy_type with flags, event,
 * rolemap, created and the new type into *dest_type). Unless VOB_DUP_COPY_NO_TRIGGERS: an
 * existing type of the name and meta type answers 1067 unless TYPE_COPY_SAME_OK or
 * TYPE_COPY_REDEFINE is given, and the type-creation triggers of dest_vobh run around the copy
 * (a veto's status, nothing copied). The new type is invalidated (mktype). */
tbs_status_t vob_dup_copy_type(vob_vob_h_t dest_vobh, vob_vob_h_t source_vobh, tbs_dbid_t source_type, const char *name,
                               int flags, const char *view_tag, const vob_event_info_t *event, tbs_dbid_t rolemap,
                               int *created, tbs_dbid_t *dest_type);
/* Sets (start) or clears (complete) the relocation mark (object flag 0x80000) of element.
 * Only the VOB owner or a privileged user may (else 1051, nothing changed). */
tbs_status_t vob_dup_start_elem(vob_vob_h_t vobh, tbs_dbid_t element);
tbs_status_t vob_dup_complete_elem(vob_vob_h_t vobh, tbs_dbid_t element);

#ifdef __cplusplus
}
#endif

#endif
