/* Relocation of objects into another VOB: creations that keep the source's identifiers, and
 * the writes relocation forwards to the target VOB in a call frame. */
#ifndef VOBSTORLIB_VOB_DUP_W_H
#define VOBSTORLIB_VOB_DUP_W_H

#include "tbs_ids.h"
#include "tbs_status.h"
#include "vob_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Creations with the source's identifiers kept. */

/* Writes forwarded to the target VOB. */

#ifdef __cplusplus
}
#endif

#endif
