/* Remote logs of a host's administration server: list the logs, open a session, position
 * it, fetch entries, close it. Statuses as in adm.h; remote failures as the calling
 * discipline reports them. */
#ifndef ADMPROPLIB_ADM_LOG_H
#define ADMPROPLIB_ADM_LOG_H

#include <stdint.h>

#include "admproplib/adm_protocol.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The server's logs (procedure 5); free with adm_log_dealloc_list. */
tbs_status_t adm_log_list(adm_handle_t *handle, int *count, adm_log_desc_t **logs);
/* Frees the array and its strings. 0. */
tbs_status_t adm_log_dealloc_list(adm_handle_t *handle, int count, adm_log_desc_t *logs);
/* Opens a session on the named log (procedure 2): 0 with *session the caller's until
 * adm_log_close. When the server fails the open after giving a session number, that session
 * is closed before the status is returned. 1062 (catalog index 15 printed) without memory. */
tbs_status_t adm_log_open(adm_handle_t *handle, const char *log_name, int32_t *kind, adm_log_session_t **session);
/* Positions the session (procedure 6). */
tbs_status_t adm_log_position(adm_log_session_t *session, int32_t whence, int64_t time);
/* Fetches up to most entries (procedure 4); free with adm_log_dealloc_entries. */
tbs_status_t adm_log_get(adm_log_session_t *session, int most, int32_t direction, int *count,
                         adm_log_entry_t **entries);
/* Frees the entries and their strings. 0. */
tbs_status_t adm_log_dealloc_entries(adm_log_session_t *session, int count, adm_log_entry_t *entries);
/* Closes the session (procedure 3), frees it and clears *session; 0 whatever the server
 * answers. */
tbs_status_t adm_log_close(adm_log_session_t **session);

#ifdef __cplusplus
}
#endif

#endif
