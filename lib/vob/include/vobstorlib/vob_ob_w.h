/* Public administration calls on a VOB as a whole: creation, feature levels, VOB-wide flags,
 * dump and load. Each runs in a call frame of its own. */
#ifndef VOBSTORLIB_VOB_OB_W_H
#define VOBSTORLIB_VOB_OB_W_H

#include "tbs_ids.h"
#include "tbs_status.h"
#include "vobstorlib/map.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Creation, well-known objects and feature levels. */

/* VOB-wide flags, modes and owner. */

/* Dump, load and reformat. */

#ifdef __cplusplus
}
#endif

#endif
