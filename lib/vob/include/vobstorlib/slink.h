/* Symbolic links of a VOB. */
#ifndef VOBSTORLIB_SLINK_H
#define VOBSTORLIB_SLINK_H

#include <stddef.h>

#include "tbs_ids.h"
#include "tbs_status.h"
#include "vobstorlib/map.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The text of the symbolic link slink into buffer (size bytes, terminator included), read in a
 * read transaction of vobh. 1072 for a null link or buffer; while failure tracing of
 * "vob/slink" is on, an object that is no symbolic link is an internal error and 1001; a text
 * that does not fit and database failures are reported and returned (buffer then empty). */
tbs_status_t slink_get_text(vob_vob_h_t vobh, tbs_dbid_t slink, size_t size, char *buffer);

#ifdef __cplusplus
}
#endif

#endif
