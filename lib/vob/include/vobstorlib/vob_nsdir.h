/* Public directory reads: the calls of nsdir.h behind the call barrier, with the same
 * arguments and results. A transaction the inner read leaves open outside a user transaction
 * is aborted and the call returns 1001. */
#ifndef VOBSTORLIB_VOB_NSDIR_H
#define VOBSTORLIB_VOB_NSDIR_H

#include "vobstorlib/nsdir.h"

#ifdef __cplusplus
extern "C" {
#endif

tbs_status_t vob_nsdir_lookup_obj(vob_vob_h_t vobh, tbs_dbid_t dir_version, const char *name, tbs_dbid_t *object);
tbs_status_t vob_nsdir_next_entries(vob_vob_h_t vobh, tbs_dbid_t dir_version, vob_nsdir_offset_t position,
                                    char *names, size_t names_size, tbs_dirent_t *entries, int max_entries,
                                    int *count, int *end);
tbs_status_t vob_nsdir_obj_next_entries(vob_vob_h_t vobh, tbs_dbid_t dir_version, tbs_dbid_t object,
                                        vob_nsdir_offset_t position, char *names, size_t names_size,
                                        tbs_dirent_t *entries, int max_entries, int *count, int *end);
tbs_status_t vob_nsdir_check_writable(vob_vob_h_t vobh, tbs_dbid_t dir_version, int quiet, int *writable);
/* These two set the flag to 0 and take the directory's meta type: a directory version or
 * element, else an internal error and 1001, traced or not. */
tbs_status_t vob_nsdir_is_view_writable(vob_vob_h_t vobh, tbs_dbid_t directory, int *writable);
tbs_status_t vob_nsdir_is_searchable(vob_vob_h_t vobh, tbs_dbid_t directory, int *searchable);

/* Public directory writes, each behind the call barrier.
 * vob_nsdir_catalog_obj: a trigger session of the add-name triggers (pre-operation ones can
 * veto), nsdir_catalog_obj (replicated not allowed, logged, mastership tested), then on
 * success the view's caches of the name invalidated (lnname) and the post-operation triggers.
 * vob_nsdir_uncatalog_obj: the object named (its lookup's failure is returned, into *object
 * on success, may be null), the remove-name triggers, nsdir_uncatalog_obj (lost+found allowed,
 * events, logged, mastership tested), then the name invalidated (rmname; lost+found when the
 * object went there) and the post-operation triggers. */
tbs_status_t vob_nsdir_catalog_obj(vob_vob_h_t vobh, tbs_dbid_t dir_version, const char *name, tbs_dbid_t object,
                                   int checkout_required, const char *view_tag, const vob_event_info_t *event);
tbs_status_t vob_nsdir_uncatalog_obj(vob_vob_h_t vobh, tbs_dbid_t dir_version, const char *name,
                                     int checkout_required, const char *view_tag, const vob_event_info_t *event,
                                     tbs_dbid_t *object);
/* nsdir_define_component and nsdir_undefine_component on the VOB's root directory element,
 * without triggers; after an undefine with a view tag, the name is invalidated in that view. */
tbs_status_t vob_nsdir_define_component(vob_vob_h_t vobh, const char *name, tbs_dbid_t crde,
                                        const vob_event_info_t *event);
tbs_status_t vob_nsdir_undefine_component(vob_vob_h_t vobh, const char *name, const vob_event_info_t *event,
                                          const char *view_tag);

#ifdef __cplusplus
}
#endif

#endif
