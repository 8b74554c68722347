/* Branch reads: the branch's predecessor version and its branch path name. */
#ifndef VOBSTORLIB_BRANCH_H
#define VOBSTORLIB_BRANCH_H

#include <stddef.h>

#include "tbs_ids.h"
#include "tbs_status.h"
#include "vobstorlib/map.h"

/* Room callers give a branch path name. */
enum { BRANCH_PNAME_SIZE = 1024 };

#ifdef __cplusplus
extern "C" {
#endif

/* The version the branch was sprouted from; 0 for an element's main branch. */
tbs_status_t branch_get_pred_ver(vob_vob_h_t vobh, tbs_dbid_t branch, tbs_dbid_t *version);
/* The branch path name: a backslash and the branch type's name for each branch from the
 * element's main branch down to this one ("\main\dev"). A name that does not fit the buffer
 * is an internal error and 1001 (the buffer then holds the names that fitted). */
tbs_status_t branch_get_pname(vob_vob_h_t vobh, tbs_dbid_t branch, size_t size, char *buffer);

#ifdef __cplusplus
}
#endif

#endif
