/* Object selectors of the objects of a VOB: the kind keyword, the name and, for named
 * objects, the VOB part. */
#ifndef VOBSTORLIB_OBJ_SELECTOR_H
#define VOBSTORLIB_OBJ_SELECTOR_H

#include <stddef.h>

#include "tbs_ids.h"
#include "tbs_status.h"
#include "vobstorlib/map.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The selector of the VOB object, a hyperlink or a named object into buffer. Nulls give
 * 1072; another kind of object is an internal error and 1001; a buffer too small 1084. */
tbs_status_t obj_get_selector(vob_vob_h_t vobh, tbs_dbid_t dbid, size_t size, char *buffer);

#ifdef __cplusplus
}
#endif

#endif
