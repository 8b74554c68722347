/* The word for an object of a meta type, activities named by their selector. */
#ifndef VOBSTORLIB_VOB_OB_SELECTOR_H
#define VOBSTORLIB_VOB_OB_SELECTOR_H

#include <stddef.h>

#include "tbs_ids.h"
#include "tbs_status.h"
#include "vob_types.h"
#include "vobstorlib/map.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The word for an object of a meta type: an activity's selector (in a buffer valid until the
 * next call), any other meta type's display name. An activity whose selector cannot be read
 * prints an error and answers the meta type's display name. */
const char *vob_utl_act_mtype_to_str(vob_vob_h_t vobh, tbs_dbid_t dbid, vob_mtype_t mtype);

#ifdef __cplusplus
}
#endif

#endif
