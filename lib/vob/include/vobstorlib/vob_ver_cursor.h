/* The VOB library's public version reads through batch cursors (ob_cursor_t protocol): each
 * traces "<name> called" at level 3 under "vob" and runs the inner read of vobstorlib/ver.h
 * behind the call barrier (a transaction left open outside a user transaction is aborted
 * and the call returns 1001). */
#ifndef VOBSTORLIB_VOB_VER_CURSOR_H
#define VOBSTORLIB_VOB_VER_CURSOR_H

#include "vobstorlib/ver.h"

#ifdef __cplusplus
extern "C" {
#endif

tbs_status_t vob_ver_next_inh_hlinks(vob_vob_h_t vobh, tbs_dbid_t version, tbs_dbid_t ancestor, tbs_dbid_t hltype,
                                     int flag, ob_cursor_t **cursor, int max, ver_inh_hlink_t *hlinks, int *count);
/* ver_task_get_vers of the task named by its text (no kind). */
tbs_status_t vob_ver_task_get_vers(vob_vob_h_t vobh, const char *task, ob_cursor_t **cursor, int max,
                                   tbs_dbid_t *versions, int *count);
/* The task texts of the version's task links, a batch at a time: copies (null for a task
 * without text) that the caller frees with vob_ver_free_tasks. 1062 when the records cannot
 * be had. */
tbs_status_t vob_ver_get_tasks(vob_vob_h_t vobh, tbs_dbid_t version, ob_cursor_t **cursor, int max, char **texts,
                               int *count);
/* Frees the count texts (not the array); no barrier. */
void vob_ver_free_tasks(vob_vob_h_t vobh, int count, char **texts);

#ifdef __cplusplus
}
#endif

#endif
