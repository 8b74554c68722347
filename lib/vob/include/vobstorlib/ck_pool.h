/* Pool checks of the VOB checker: the setup run that prepares a VOB for checking. */
#ifndef VOBSTORLIB_CK_POOL_H
#define VOBSTORLIB_CK_POOL_H

#include "vobstorlib/ck.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The setup run of a pool kind: source pools get the type-manager check; the roots are
 * checked and, with fix, missing identity information is written (asking unless no_prompt);
 * source pools then have every file element's containers set up (ck_elem_setup_elem). The
 * run is printed and written to the log "transcript" of log_dir (made when create_log_dir is
 * set). 0 when everything is set up, else 1001 after the summary; the batch size of the
 * element walk is at most 128. */
tbs_status_t ck_pool_setup(vob_vob_h_t vobh, const char *view, const char *log_dir, int create_log_dir, int fix,
                           int no_prompt, int ignore_locks, int pool_kind, int batch);
/* ck_pool_setup inside the public call frame. */
tbs_status_t vob_ck_pool_setup(vob_vob_h_t vobh, const char *view, const char *log_dir, int create_log_dir, int fix,
                               int no_prompt, int ignore_locks, int pool_kind, int batch);

#ifdef __cplusplus
}
#endif

#endif
