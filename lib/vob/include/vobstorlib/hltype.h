/* Hyperlink types: reads of a hyperlink type object and of the arrows of its hyperlinks. */
#ifndef VOBSTORLIB_HLTYPE_H
#define VOBSTORLIB_HLTYPE_H

#include "kssvclib/imsg.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "vob_types.h"
#include "vobstorlib/map.h"
#include "vobstorlib/ob_cursor.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The "vob/hltype" catalog (library "vob_lib", 22 texts). */
const imsg_msg_table_t *_hltype_vob_msg_table_adr(void);

/* The occurrence rules of the hyperlink type's from end and to end; both 0 on failure. A null
 * handle, type or output is an internal error and 1072; while "vob/hltype" traces at level 1
 * a type that is no hyperlink type is one and 1001 (so for every read here). */
tbs_status_t hltype_get_occurs(vob_vob_h_t vobh, tbs_dbid_t hltype, int *from_occurs, int *to_occurs);
/* The next batch (at most max) of the arrows of the hyperlinks of the type; the cursor
 * protocol of ob_cursor_t. */
tbs_status_t hltype_next_hlinks(vob_vob_h_t vobh, tbs_dbid_t hltype, ob_cursor_t **cursor, int max, tbs_dbid_t *arrows,
                                int *count);
/* *flag 1 when a hyperlink of the type exists; no cursor stays open. */
tbs_status_t hltype_hlinks_exist(vob_vob_h_t vobh, tbs_dbid_t hltype, int *flag);

#ifdef __cplusplus
}
#endif

#endif
