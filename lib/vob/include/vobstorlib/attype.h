/* Attribute types: reads of an attribute type object. */
#ifndef VOBSTORLIB_ATTYPE_H
#define VOBSTORLIB_ATTYPE_H

#include "tbs_ids.h"
#include "tbs_status.h"
#include "vob_types.h"
#include "vobstorlib/map.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The value type of the attribute type's values. While "vob/attype" traces at level 1 a
 * null type or another meta type is an internal error and 1001. */
tbs_status_t attype_get_vtype(vob_vob_h_t vobh, tbs_dbid_t attr_type, vob_vtype_t *vtype);

#ifdef __cplusplus
}
#endif

#endif
