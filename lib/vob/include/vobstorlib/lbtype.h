/* Label types: the modmaster rule of a replicated VOB and the versions carrying a label type. */
#ifndef VOBSTORLIB_LBTYPE_H
#define VOBSTORLIB_LBTYPE_H

#include "kssvclib/imsg.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "vobstorlib/map.h"
#include "vobstorlib/oplog.h"
#include "vobstorlib/ob_cursor.h"

/* Indexes of the "vob/lbtype" catalog. */
enum {
    LBTYPE_MSG_LABELS_EXIST = 0,      /* label type name */
    LBTYPE_MSG_DESTROYED = 1,         /* label type name (comment) */
    LBTYPE_MSG_LATEST_COMMENT = 2,
    LBTYPE_MSG_CHECKEDOUT_COMMENT = 3,
    LBTYPE_MSG_CHANGED = 4,           /* comment */
    LBTYPE_MSG_TRTYPE_REFERENCES = 5, /* label type name */
    LBTYPE_MSG_STRICTER_WITH_LABELS = 6,
    LBTYPE_MSG_SHARED_RULE = 7,
    LBTYPE_MSG_RMALL_REPLICATED = 8,
    LBTYPE_MSG_BACKSTOP_COMMENT = 9,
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

/* Redefines the label type (occurrence rule, master kind, globalness: 3 leaves it) in one
 * write transaction: tightening per-branch to per-element while labels of the type exist, or
 * changing the rule of a shared type in a replicated VOB, is refused (a message, 1001). A
 * globalness other than 0 and 3 needs feature level 1. mastership goes to the modify check as
 * its mastership test. A replicated VOB logs it (24 below feature level 1, else 90); given a
 * received entry (24, 90) it replays it instead. */
tbs_status_t lbtype_redefine(vob_vob_h_t vobh, tbs_dbid_t label_type, vob_occurs_t occurs, int globalness,
                             int master_kind, const vob_event_info_t *event, const vob_oplog_entry_t *entry,
                             int mastership);
/* Deletes the label type. Without remove_all a replicated VOB refuses (a message, 1001) and an
 * unreplicated one refuses while labels of the type exist; with it the labels go first
 * (lbtype_delete_labels, outside the delete's transaction). A type named by a trigger type's
 * restriction list is refused. A replicated VOB logs the delete (22); given a received entry
 * (22) it replays it, removing labels left without logging them. */
tbs_status_t lbtype_delete(vob_vob_h_t vobh, tbs_dbid_t label_type, int remove_all, const vob_event_info_t *event,
                           const vob_oplog_entry_t *entry, int mastership);
/* Removes every label of the type, outside any transaction: batches of 32 versions, one write
 * transaction each (a failure leaves the earlier batches removed), each label logged when
 * log_labels is set; then, with log_all on a replicated VOB, entry 23. Given a received entry
 * (23) it replays it. */
tbs_status_t lbtype_delete_labels(vob_vob_h_t vobh, tbs_dbid_t label_type, const vob_event_info_t *event,
                                  const vob_oplog_entry_t *entry, int log_labels, int log_all);
/* Makes the predefined label types for a VOB going from feature level current (-1: being
 * created) to target, in one write transaction: "LATEST" and "CHECKEDOUT" (well-known 9 and
 * 10, not logged) when current is below 0, "BACKSTOP" (75, logged) when current is below 2
 * and target above 1; each per-branch and shared, flagged predefined. */
tbs_status_t lbtype_define_default(vob_vob_h_t vobh, int current_level, int target_level,
                                   const vob_event_info_t *event);

#ifdef __cplusplus
}
#endif

#endif
