/* Label types: the modmaster rule of a replicated VOB. */
#ifndef VOBSTORLIB_LBTYPE_H
#define VOBSTORLIB_LBTYPE_H

#include "kssvclib/imsg.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "vobstorlib/map.h"

/* Indexes of the "vob/lbtype" catalog printed by the reads. */
enum {
    LBTYPE_MSG_MODMASTER_REMOTE = 10 /* label type name */
};

#ifdef __cplusplus
extern "C" {
#endif

/* The "vob/lbtype" catalog (library "vob_lib", 11 texts). */
const imsg_msg_table_t *_lbtype_vob_msg_table_adr(void);

/* *flag 1, after a warning naming it, when the VOB is replicated and the label type has the
 * modmaster property and is mastered by another replica than the local one; else 0. */
tbs_status_t lbtype_check_modmaster(vob_vob_h_t vobh, tbs_dbid_t label_type, int *flag);

#ifdef __cplusplus
}
#endif

#endif
