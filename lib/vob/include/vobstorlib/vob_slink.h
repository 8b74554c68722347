/* Public symbolic-link calls, each behind the call barrier. */
#ifndef VOBSTORLIB_VOB_SLINK_H
#define VOBSTORLIB_VOB_SLINK_H

#include "vobstorlib/slink.h"

#ifdef __cplusplus
extern "C" {
#endif

/* slink_get_text. */
tbs_status_t vob_slink_get_text(vob_vob_h_t vobh, tbs_dbid_t slink, size_t size, char *buffer);
/* A trigger session of the make-link (and the directory's add-name) triggers, whose
 * pre-operation ones can veto; slink_create_cat (replicated not allowed, mastership tested);
 * on success the name is invalidated in the view of view_tag (named: the object the view
 * update is handed; mkslink), the snapshot view updated only with update_views, and the
 * post-operation triggers run. The link into *link. */
tbs_status_t vob_slink_create_cat_update(vob_vob_h_t vobh, tbs_dbid_t dir_version, tbs_dbid_t named,
                                         const char *name, const char *text, int checkout_required,
                                         const char *view_tag, const vob_event_info_t *event, int update_views,
                                         tbs_dbid_t *link);
/* A trigger session of the remove-element triggers for the link; slink_delete; on success the
 * link is invalidated in the view of view_tag (rmslink) and the post-operation triggers run. */
tbs_status_t vob_slink_delete(vob_vob_h_t vobh, tbs_dbid_t link, const char *view_tag, const vob_event_info_t *event);

#ifdef __cplusplus
}
#endif

#endif
