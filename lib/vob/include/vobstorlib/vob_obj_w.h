/* The VOB library's public object field writes.
 *
 * Each call traces "<name> called" at level 3 under "vob" and runs the inner write of
 * vobstorlib/obj_w.h with the same arguments inside a cleanup frame, then checks the VOB's
 * session: a transaction left open outside a user transaction is aborted and the call
 * returns 1001; otherwise it returns the write's status. */
#ifndef VOBSTORLIB_VOB_OBJ_W_H
#define VOBSTORLIB_VOB_OBJ_W_H

#include "vobstorlib/obj_w.h"

#ifdef __cplusplus
extern "C" {
#endif

tbs_status_t vob_obj_set_fstat_db(vob_vob_h_t vobh, tbs_dbid_t dbid, const tbs_fstat_db_t *fstat);

/* obj_find_ckout_clear_flags, called straight: no trace, cleanup frame or session check. */
tbs_status_t vob_obj_find_ckout_clear_flags(vob_vob_h_t vobh, tbs_dbid_t branch);

#ifdef __cplusplus
}
#endif

#endif
