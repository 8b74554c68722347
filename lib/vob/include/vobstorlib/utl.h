/* The library's vocabulary: codes to the words users see. */
#ifndef VOBSTORLIB_UTL_H
#define VOBSTORLIB_UTL_H

#include "vob_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The word of a meta type ("file element", ...); an unknown code gives
 * "**unknown meta type (<code>)**" in a per-thread buffer the next call overwrites. */
const char *utl_mtype_to_str(vob_mtype_t mtype);

#ifdef __cplusplus
}
#endif

#endif
