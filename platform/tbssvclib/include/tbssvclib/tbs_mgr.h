/* Type managers: the programs of the product tree that store and compare version data. */
#ifndef TBSSVCLIB_TBS_MGR_H
#define TBSSVCLIB_TBS_MGR_H

#include "tbs_status.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Runs the operation of the type manager: the program mgrs/<manager>/<operation> of the
 * product directory, else mgrs/<manager>/run with the operation as its first argument, with
 * argv[1..] (null-terminated; argv[0] is the caller's own slot and is replaced by the
 * program's path; argv may be null), without a shell, and waits for it. On 0 the program ran
 * and *exit_status holds its exit status unchanged (128 + the signal number when a signal
 * ended it). Otherwise nothing ran, after an error message: TBS_ST_INVALID_ARG for a null
 * argument or a manager or operation name that is empty, ".", ".." or holds a separator;
 * TBS_ST_NO_SUCH_FILE when neither program exists; the status of the system error when the
 * program could not be started. */
tbs_status_t tbs_mgr_invoke_op(const char *manager, const char *operation, char *const argv[], int *exit_status);
/* Whether the type manager supports versions larger than 2 GB: *supported is 1 when the
 * manager's directory mgrs/<manager> of the product directory holds a file
 * "large_versions", else 0. TBS_ST_INVALID_ARG after an error message for a null argument
 * or a manager name that is empty, ".", ".." or holds a separator; the status of a product
 * directory that cannot be found. */
tbs_status_t tbs_mgr_supports_large_versions(const char *manager, int *supported);
/* Whether the type manager offers the operation (e.g. "get_cont_info"): 1 when an executable
 * mgrs/<manager>/<operation> or mgrs/<manager>/run of the product directory exists, else 0.
 * A null or outside name (empty, ".", "..", a separator) or a product directory that cannot be
 * found gives 0 after an error message. */
int tbs_mgr_is_supported_op(const char *manager, const char *operation);
/* The type managers installed on this host: the built-ins "whole_copy", "text_file_delta",
 * "binary_delta" and "directory", then the other sub-directories of mgrs/ of the product
 * directory in byte order, each once. reserved: callers pass 1. *names becomes a heap array
 * of *count heap texts, released with tbs_mgr_free_mgr_list. TBS_ST_INVALID_ARG after an
 * error message for a null output; the status of a product directory that cannot be found
 * or a managers' directory that cannot be read (after a message); TBS_ST_NO_MEMORY. */
tbs_status_t tbs_mgr_get_mgr_list(int reserved, int *count, char ***names);
/* Releases a list of tbs_mgr_get_mgr_list; null does nothing. */
void tbs_mgr_free_mgr_list(int count, char **names);

#ifdef __cplusplus
}
#endif

#endif
