/* Work contexts of a view: the VOBs of the set-work list and of the hyperlink list. A list
 * is extended by its set call, which answers a cookie, and committed by its clean-up call
 * with that cookie. */
#ifndef VIEWCLILIB_VIEW_WORK_H
#define VIEWCLILIB_VIEW_WORK_H

#include "tbs_ids.h"
#include "tbs_status.h"

struct view_handle;

#ifdef __cplusplus
extern "C" {
#endif

/* Adds count VOBs to the list; *cookie is stored whenever the server answered, also with a
 * failure. */
tbs_status_t view_setwork_set_vobs(struct view_handle *view, const tbs_uuid_t *vobs, unsigned int count,
                                   int *cookie);
tbs_status_t view_setwork_cleanup(struct view_handle *view, int cookie);
/* The VOBs of the list; the caller keeps the array until view_setwork_free_vobs. */
tbs_status_t view_setwork_get_vobs(struct view_handle *view, tbs_uuid_t **vobs, unsigned int *count);
/* Releases an array of view_setwork_get_vobs; nonzero when freed. */
int view_setwork_free_vobs(struct view_handle *view, tbs_uuid_t *vobs, unsigned int count);

/* The same for the hyperlink list. */
tbs_status_t view_hlink_set_vobs(struct view_handle *view, const tbs_uuid_t *vobs, unsigned int count, int *cookie);
tbs_status_t view_hlink_cleanup(struct view_handle *view, int cookie);
tbs_status_t view_hlink_get_vobs(struct view_handle *view, tbs_uuid_t **vobs, unsigned int *count);
int view_hlink_free_vobs(struct view_handle *view, tbs_uuid_t *vobs, unsigned int count);

#ifdef __cplusplus
}
#endif

#endif
