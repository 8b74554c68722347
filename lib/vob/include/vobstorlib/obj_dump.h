/* Text dump of one object of a VOB: what the database holds about it, printed as plain
 * output lines. It only reads. */
#ifndef VOBSTORLIB_OBJ_DUMP_H
#define VOBSTORLIB_OBJ_DUMP_H

#include "tbs_ids.h"
#include "tbs_status.h"
#include "vobstorlib/map.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The dump of the object dbid: a header, its flags, the section of its meta type, its
 * attributes, hyperlinks and reference count. contents non-zero adds the lists that can be
 * long (the VOB's objects, directory entries, branch versions, an element's branch tree, the
 * objects a role map protects). The lines printed before a failure stay printed. */
tbs_status_t obj_dump(vob_vob_h_t vobh, tbs_dbid_t dbid, int contents);
/* obj_dump in the call frame of the public calls. */
tbs_status_t vob_obj_dump(vob_vob_h_t vobh, tbs_dbid_t dbid, int contents);

#ifdef __cplusplus
}
#endif

#endif
