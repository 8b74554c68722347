/* Label types: the modmaster rule of a replicated VOB and the versions carrying a label type. */
#ifndef VOBSTORLIB_LBTYPE_H
#define VOBSTORLIB_LBTYPE_H

#include "kssvclib/imsg.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "vobstorlib/map.h"
#include "vobstorlib/ob_cursor.h"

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
 * modmaster property and is mastered by another replica than the local one; else 0. A null
 * handle, type or output is an internal error and 1072. */
tbs_status_t lbtype_check_modmaster(vob_vob_h_t vobh, tbs_dbid_t label_type, int *flag);
/* *flag 1 when at least one version carries a label of the type; no cursor stays open. */
tbs_status_t lbtype_labels_exist(vob_vob_h_t vobh, tbs_dbid_t label_type, int *flag);
/* The next batch (at most max) of the versions carrying a label of the type, within the scope
 * object (an element or a branch; 0: the whole VOB); scope_flag goes to the database as it is.
 * The cursor protocol of ob_cursor_t; a null type, cursor slot or output is an internal error
 * and 1072, another meta type while "vob/lbtype" traces at level 1 one and 1001. */
tbs_status_t lbtype_next_objs(vob_vob_h_t vobh, tbs_dbid_t label_type, tbs_dbid_t scope, int scope_flag,
                              ob_cursor_t **cursor, int max, tbs_dbid_t *versions, int *count);

#ifdef __cplusplus
}
#endif

#endif
