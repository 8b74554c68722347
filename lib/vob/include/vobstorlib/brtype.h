/* Branch types: the branches of a branch type. */
#ifndef VOBSTORLIB_BRTYPE_H
#define VOBSTORLIB_BRTYPE_H

#include "tbs_ids.h"
#include "tbs_status.h"
#include "vobstorlib/map.h"
#include "vobstorlib/ob_cursor.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The next batch of at most max branches of the branch type, of the element scope (0: the
 * whole VOB), into branches with *count; the cursor protocol of ob_cursor_t. */
tbs_status_t brtype_next_objs(vob_vob_h_t vobh, tbs_dbid_t brtype, tbs_dbid_t scope, ob_cursor_t **cursor, int max,
                              tbs_dbid_t *branches, int *count);

#ifdef __cplusplus
}
#endif

#endif
