/* Element reads: the checkout of an element in a view. */
#ifndef VOBSTORLIB_ELEM_H
#define VOBSTORLIB_ELEM_H

#include "tbs_ids.h"
#include "tbs_status.h"
#include "vobstorlib/map.h"
#include "vobstorlib/ver.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The element's checkout in the view with view_uuid that the local replica governs, into
 * info; 1002 when the VOB does not know the view or the view has no such checkout (info then
 * holds the last checkout read, if any). Two such checkouts are an internal error and 1001. */
tbs_status_t elem_get_ckout(vob_vob_h_t vobh, tbs_dbid_t element, const tbs_uuid_t *view_uuid, ver_ckout_info_t *info);

#ifdef __cplusplus
}
#endif

#endif
