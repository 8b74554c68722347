/* Hyperlink types: reads of a hyperlink type object. */
#ifndef VOBSTORLIB_HLTYPE_H
#define VOBSTORLIB_HLTYPE_H

#include "tbs_ids.h"
#include "tbs_status.h"
#include "vob_types.h"
#include "vobstorlib/map.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The occurrence rules of the hyperlink type's from end and to end; both 0 on failure. */
tbs_status_t hltype_get_occurs(vob_vob_h_t vobh, tbs_dbid_t hltype, int *from_occurs, int *to_occurs);

#ifdef __cplusplus
}
#endif

#endif
