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
