/* View-wide invalidation after operations that change what every view may show. */
#ifndef VOBSTORLIB_UTL_V_H
#define VOBSTORLIB_UTL_V_H

#include "tbs_status.h"
#include "vob_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* After operation op, invalidates every cached state of the view named view_tag. A null or
 * empty tag does nothing (0). The view client cannot yet invalidate a whole view: with a tag
 * tbs message 46 naming "view_inval_view" (a warning) and 1003. */
tbs_status_t utl_inval_all(const char *view_tag, vob_op_t op, int no_snapshot_update);

#ifdef __cplusplus
}
#endif

#endif
