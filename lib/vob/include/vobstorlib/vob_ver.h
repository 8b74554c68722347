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
/* Version-map writes behind the call barrier (ver_w.h), no trigger session, no entry.
 * vob_vermap_delete: vermap_delete without keep; vob_vermap_export: with keep (the map turns
 * back into an ordinary label type). */
tbs_status_t vob_vermap_check_delete(vob_vob_h_t vobh, tbs_dbid_t map, int *ok);
tbs_status_t vob_vermap_create(vob_vob_h_t vobh, const char *name, tbs_dbid_t predecessor, const tbs_dbid_t *elements,
                               const tbs_dbid_t *versions, int count, int unused1, int unused2, int full,
                               const char *view, const vob_event_info_t *event, void *progress_arg,
                               void (*progress)(void *, const tbs_dbid_t *, int), tbs_dbid_t *out);
tbs_status_t vob_vermap_promote(vob_vob_h_t vobh, tbs_dbid_t map, const char *view, const vob_event_info_t *event,
                                void *progress_arg, void (*progress)(void *, const tbs_dbid_t *, int));
tbs_status_t vob_vermap_import_lbtype(vob_vob_h_t vobh, tbs_dbid_t label_type, int unused,
                                      const vob_event_info_t *event, tbs_dbid_t *out);
tbs_status_t vob_vermap_import_lbtype_copy(vob_vob_h_t vobh, const char *name, tbs_dbid_t crde,
                                           tbs_dbid_t label_type, const char *view, const vob_event_info_t *event,
                                           tbs_dbid_t *out);
tbs_status_t vob_vermap_delete(vob_vob_h_t vobh, tbs_dbid_t map, int unused, const vob_event_info_t *event);
tbs_status_t vob_vermap_export(vob_vob_h_t vobh, tbs_dbid_t map, int unused, const vob_event_info_t *event);

/* Label writes under trigger sessions (trig_mklabel, trig_rmlabel): the version must exist; a
 * veto's status ends the call before the write; after the write the version's element is
 * invalidated in the caches of the view of view_tag and the post-operation triggers run.
 * vob_ver_add_label takes the label type by name when label_type is 0 (the local one, made
 * from its global definition when missing) and stores it through out_label_type (may be
 * null); ver_add_label does the rest, the version that carried the label before into
 * *previous (may be null). vob_ver_drop_label refuses a version map's label type to an
 * unprivileged caller ("vob/ver" text 16, 1001), then ver_drop_label. */
tbs_status_t vob_ver_add_label(vob_vob_h_t vobh, tbs_dbid_t version, tbs_dbid_t label_type, const char *name,
                               tbs_dbid_t *out_label_type, int replace, const char *view_tag,
                               const vob_event_info_t *event, tbs_dbid_t *previous);
tbs_status_t vob_ver_drop_label(vob_vob_h_t vobh, tbs_dbid_t version, tbs_dbid_t label_type, const char *view_tag,
                                const vob_event_info_t *event);
/* The same over count versions, 16 to a transaction; pnames (null: the versions' dbids name
 * them) serve only the messages. A version that cannot be written (it does not exist, a
 * trigger vetoes, the write fails) gets its status (1001 for a veto), "Trouble applying label
 * to ..." or "Trouble removing label from ..." as an error, and the batch is written again
 * without it; every other version's status is 0, each with its invalidation and its
 * post-operation triggers. statuses (and previous) have count entries. 0 unless a
 * transaction could not be started, committed or aborted (that status). */
tbs_status_t vob_ver_add_labels(vob_vob_h_t vobh, const tbs_dbid_t *versions, char *const *pnames, int count,
                                tbs_dbid_t label_type, const char *name, tbs_dbid_t *out_label_type, int replace,
                                const char *view_tag, const vob_event_info_t *event, tbs_dbid_t *previous,
                                tbs_status_t *statuses);
tbs_status_t vob_ver_drop_labels(vob_vob_h_t vobh, const tbs_dbid_t *versions, char *const *pnames, int count,
                                 tbs_dbid_t label_type, const char *view_tag, const vob_event_info_t *event,
                                 tbs_status_t *statuses);

/* Version data and cleartext: call barriers around the ver_ operations of the same names. */
tbs_status_t vob_ver_get_source_pname(vob_vob_h_t vobh, tbs_dbid_t version, tbs_dbid_t element, int form,
                                      size_t size, char *buffer);
tbs_status_t vob_ver_get_data(vob_vob_h_t vobh, tbs_dbid_t version, int relative, size_t size, char *buffer);
tbs_status_t vob_ver_get_data_text_mode(vob_vob_h_t vobh, tbs_dbid_t version, int relative, tbs_text_mode_t mode,
                                        size_t size, char *buffer);
tbs_status_t vob_ver_get_data_pname(vob_vob_h_t vobh, tbs_dbid_t version, const tbs_oid_t *oid, tbs_dbid_t element,
                                    int relative, size_t size, char *buffer);
tbs_status_t vob_ver_get_annotated_data(vob_vob_h_t vobh, tbs_dbid_t version, int all, const char *output);
tbs_status_t vob_ver_construct_cltxt_prep_suf(vob_vob_h_t vobh, tbs_dbid_t version, const tbs_oid_t *oid,
                                              tbs_dbid_t element, int relative, const char *suffix, size_t size,
                                              char *buffer, ver_cltxt_prep_t *record);
tbs_status_t vob_ver_construct_cltxt_pname(vob_vob_h_t vobh, tbs_dbid_t version, const tbs_oid_t *oid,
                                           tbs_dbid_t element, tbs_text_mode_t mode, size_t size, char *buffer,
                                           int *exists);
tbs_status_t vob_ver_construct_cltxt_cleanup(vob_vob_h_t vobh, ver_cltxt_prep_t *record, size_t size, char *buffer);

/* Links the task text to the version, or removes the link {0, 1, text}. */
tbs_status_t vob_ver_add_task(vob_vob_h_t vobh, tbs_dbid_t version, const char *task);
tbs_status_t vob_ver_rm_task(vob_vob_h_t vobh, tbs_dbid_t version, const char *task);
/* Replaces every task link of the version by the count texts (none: all removed), or
 * removes them all. */
tbs_status_t vob_ver_set_tasks(vob_vob_h_t vobh, tbs_dbid_t version, int count, char *const *tasks);
tbs_status_t vob_ver_clear_tasks(vob_vob_h_t vobh, tbs_dbid_t version);

/* Merge arrows to to_version from each of the count from_versions (ver_create_merges), each
 * under a trigger session of its own: every pre-operation trigger fires, and a veto by any
 * answers 1001 with nothing recorded. After the write the post-operation triggers fire and
 * the element is refreshed in the view's caches. Every session ends on every path. */
tbs_status_t vob_ver_create_merges(vob_vob_h_t vobh, tbs_dbid_t to_version, const tbs_dbid_t *from_versions,
                                   int count, int replace, const char *view_tag, const vob_event_info_t *event,
                                   int full_check);
/* ver_delete_merge; no trigger session, no view refresh. */
tbs_status_t vob_ver_delete_merge(vob_vob_h_t vobh, tbs_dbid_t from_version, tbs_dbid_t to_version,
                                  const vob_event_info_t *event);

#ifdef __cplusplus
}
#endif

#endif
