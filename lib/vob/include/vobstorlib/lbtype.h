/* Label types: the modmaster rule of a replicated VOB and the versions carrying a label type. */
#ifndef VOBSTORLIB_LBTYPE_H
#define VOBSTORLIB_LBTYPE_H

#include "kssvclib/imsg.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "vobstorlib/map.h"
#include "vobstorlib/oplog.h"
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

/* Creates the label type name (occurrence rule occurs, master kind, globalness: 2 is stored as
 * 0, 1 needs feature level 1 and sets the global flag) in one write transaction. Given a
 * received entry (codes 21, 85, 145) it replays it instead: the type under the entry's oid,
 * mastered by its origin. A replicated VOB logs a fresh creation when log is set; the code by
 * the feature level (21, 85, 145). reserved is ignored. The new type into *label_type. */
tbs_status_t lbtype_create_loggable(vob_vob_h_t vobh, const char *name, vob_occurs_t occurs, int globalness,
                                    int reserved, int master_kind, const vob_event_info_t *event,
                                    const vob_oplog_entry_t *entry, int log, tbs_dbid_t *label_type);
/* lbtype_create_loggable with log set. */
tbs_status_t lbtype_create(vob_vob_h_t vobh, const char *name, vob_occurs_t occurs, int globalness, int reserved,
                           int master_kind, const vob_event_info_t *event, const vob_oplog_entry_t *entry,
                           tbs_dbid_t *label_type);

#ifdef __cplusplus
}
#endif

#endif
