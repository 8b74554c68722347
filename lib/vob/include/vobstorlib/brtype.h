/* Branch types: the branches of a branch type, the process-layer guard of a type, and the
 * logged writes of branch types. */
#ifndef VOBSTORLIB_BRTYPE_H
#define VOBSTORLIB_BRTYPE_H

#include "kssvclib/imsg.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "vobstorlib/map.h"
#include "vobstorlib/ob_cursor.h"
#include "vobstorlib/oplog.h"
#include "vob_types.h"

/* Indexes of the "vob/brtype" catalog. */
enum {
    BRTYPE_MSG_BRANCHES_EXIST = 0,      /* branch type name */
    BRTYPE_MSG_DESTROYED = 1,           /* branch type name (comment) */
    BRTYPE_MSG_MAIN_COMMENT = 2,
    BRTYPE_MSG_CHANGED = 3,             /* comment */
    BRTYPE_MSG_TRTYPE_REFERENCES = 4,   /* branch type name */
    BRTYPE_MSG_STRICTER_WITH_BRANCHES = 5,
    BRTYPE_MSG_RMALL_REPLICATED = 6,
    BRTYPE_MSG_PFL_REMOVAL = 7
};

#ifdef __cplusplus
extern "C" {
#endif

/* The "vob/brtype" catalog (library "vob_lib", 8 texts). */
const imsg_msg_table_t *_brtype_vob_msg_table_adr(void);

/* The next batch of at most max branches of the branch type, of the element scope (0: the
 * whole VOB), into branches with *count; the cursor protocol of ob_cursor_t. A null handle,
 * type, cursor slot or output is an internal error and 1072; while "vob/brtype" traces at
 * level 1, a type that is no branch type or a scope that is no element is one and 1001. */
tbs_status_t brtype_next_objs(vob_vob_h_t vobh, tbs_dbid_t brtype, tbs_dbid_t scope, ob_cursor_t **cursor, int max,
                              tbs_dbid_t *branches, int *count);
/* *flag 1 when the branch type has at least one branch; no cursor stays open. */
tbs_status_t brtype_branches_exist(vob_vob_h_t vobh, tbs_dbid_t brtype, int *flag);
/* The guard of a guarded branch type (object flag 0x2000; a local copy answers for its
 * global definition): the first object at the from-end of an IndependentGuard hyperlink to
 * the type that lies in a VOB of type 2, with that VOB's handle; a null handle and 0 when
 * no such hyperlink exists. A type without the guard flag leaves both outputs as they are.
 * A null argument is an internal error and 1072; a failed read is returned. */
tbs_status_t brtype_get_iguard_hlink_obj(vob_vob_h_t vobh, tbs_dbid_t brtype, vob_vob_h_t *guard_vobh,
                                         tbs_dbid_t *guard);
/* 0 when the branch type may be deleted directly; a guarded one (brtype_get_iguard_hlink_obj)
 * prints "Removal of a PFL branch type can only be done via removal of the PFL stream" and
 * answers 1001. Null arguments: an internal error and 1072. */
tbs_status_t brtype_delete_pfl_check(vob_vob_h_t vobh, tbs_dbid_t brtype);

/* Writes. Each runs in its own write transaction level (brtype_delete_branches outside any),
 * aborted on failure. entry: a received log entry to replay (the other arguments but the
 * handle and outputs are then taken from it), else null for a local write, which a
 * replicated VOB logs: below feature level 1 the oldest layout, at level 1 the "v3" one, at
 * 2 and above the "v4" one. Replay statuses: 1027 already applied, 1028 an object this VOB
 * lacks, 1043 a layout newer than the VOB's level. */

/* Creates the branch type name with occurrence rule occurs (1 one per element, 2 one per
 * branch) and globalness (0 ordinary, 1 global, 2 stored as ordinary; 1 and 2 need feature
 * level 1, else 1043); acquire is not used. With log clear nothing is logged. *brtype the new
 * type (0 on failure). */
tbs_status_t brtype_create_loggable(vob_vob_h_t vobh, const char *name, vob_occurs_t occurs, int globalness,
                                    int acquire, const vob_event_info_t *event, const vob_oplog_entry_t *entry,
                                    int log, tbs_dbid_t *brtype);
/* brtype_create_loggable with log set. */
tbs_status_t brtype_create(vob_vob_h_t vobh, const char *name, vob_occurs_t occurs, int globalness, int acquire,
                           const vob_event_info_t *event, const vob_oplog_entry_t *entry, tbs_dbid_t *brtype);
/* Gives the branch type occurrence rule occurs and globalness (3: as it is; 1 and 2 need
 * feature level 1). Rule 2 to 1 while branches of the type exist: "Can't make constraint
 * stricter" and 1001. mastership: passed to the modify-type check. */
tbs_status_t brtype_redefine(vob_vob_h_t vobh, tbs_dbid_t brtype, vob_occurs_t occurs, int globalness,
                             const vob_event_info_t *event, const vob_oplog_entry_t *entry, int mastership);
/* Deletes the branch type. remove_all: its branches first (brtype_delete_branches, each in
 * transactions of its own), then the type in a new transaction; without it a replicated VOB
 * refuses (1001). Remaining branches or a trigger type naming the type: 1001. */
tbs_status_t brtype_delete(vob_vob_h_t vobh, tbs_dbid_t brtype, int remove_all, const vob_event_info_t *event,
                           const vob_oplog_entry_t *entry, int mastership);
/* Deletes every branch of the type, in batches of 32, each branch by branch_delete (log_each:
 * each logs its own entry); then, with log_all on a replicated VOB, the remove-all entry. Runs
 * outside any transaction; a failure leaves the branches already deleted deleted. */
tbs_status_t brtype_delete_branches(vob_vob_h_t vobh, tbs_dbid_t brtype, const vob_event_info_t *event,
                                    const vob_oplog_entry_t *entry, int log_each, int log_all);
/* The predefined branch type "main" (well-known object 3, the assignment not logged), made
 * only while the VOB is being created (current_level below 0) for a target level of 0 or
 * more; any other pair of levels makes nothing. */
tbs_status_t brtype_define_default(vob_vob_h_t vobh, int current_level, int target_level,
                                   const vob_event_info_t *event);

#ifdef __cplusplus
}
#endif

#endif
