/* The update log of a snapshot-view load session: an observer put in front of the caller's
 * that writes the session's parameters, one line per object changed, kept or unloaded, the
 * errors met and a trailer, and passes every notification on. One log per process at a time. */
#ifndef VIEWCLILIB_VIEW_WS_LOG_H
#define VIEWCLILIB_VIEW_WS_LOG_H

#include <stddef.h>
#include <stdint.h>

#include "tbs_status.h"
#include "viewclilib/view_ws.h"
#include "viewclilib/view_ws_observer.h"

#define WS_LOG_FORMAT_VERSION 4

#ifdef __cplusplus
extern "C" {
#endif

/* Opens the log at pname ("a+" with WS_LOAD_PREF_APPEND_LOG, where it must exist; else "w"),
 * chains observer (may be null) behind it and collects the process's warnings and errors into
 * it until ws_log_end. The log observer, or null after an error message (also while another
 * log is being written). */
ws_load_observer_t *ws_log_init_observer(const char *pname, uint32_t load_prefs, ws_load_observer_t *observer);
/* Writes the header (in append mode only the post-update title). 0. */
tbs_status_t ws_log_start(ws_load_observer_t *obs, ws_h_t *handle, const char *user, const char *process,
                          int cspec_set, int preserve_times);
/* One "UpdatePname:" line per pathname (not in append mode). 0. */
tbs_status_t ws_log_add_scopes(ws_load_observer_t *obs, const char *const *pnames, uint32_t count);
/* A comment line; text may be null. 0. */
tbs_status_t ws_log_add_comment(ws_load_observer_t *obs, const char *text);
/* Writes the trailer (not in append mode), closes the log and gives the message output back.
 * 0, or the status of the first failed write (warned about once when it happened). */
tbs_status_t ws_log_end(ws_load_observer_t *obs, int cancelled);
/* Appends to the directory in buffer (a "\" unless it ends in a separator), prefix (may be
 * null), the current time as "yyyymmdd.HHMMSS" and ".updt". 0, or 1084 when it does not fit. */
tbs_status_t ws_log_make_def_pname(const char *prefix, size_t size, char *buffer);

#ifdef __cplusplus
}
#endif

#endif
