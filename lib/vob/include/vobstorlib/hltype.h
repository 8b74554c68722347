/* Hyperlink types: reads of a hyperlink type object and of the arrows of its hyperlinks, and
 * the logged writes of hyperlink types. */
#ifndef VOBSTORLIB_HLTYPE_H
#define VOBSTORLIB_HLTYPE_H

#include "kssvclib/imsg.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "vob_types.h"
#include "vobstorlib/map.h"
#include "vobstorlib/ob_cursor.h"
#include "vobstorlib/oplog.h"

/* Indexes of the "vob/hltype" catalog. */
enum {
    HLTYPE_MSG_HLINKS_EXIST = 0,     /* hyperlink type name */
    HLTYPE_MSG_DESTROYED = 1,        /* hyperlink type name (comment) */
    HLTYPE_MSG_MERGE_COMMENT = 2,
    HLTYPE_MSG_CHANGED = 3,          /* comment */
    HLTYPE_MSG_TRTYPE_REFERENCES = 4, /* hyperlink type name */
    HLTYPE_MSG_GLOBAL_DEFINITION_COMMENT = 5,
    HLTYPE_MSG_ADMIN_VOB_COMMENT = 6,
    HLTYPE_MSG_RELOCATION_VOB_COMMENT = 7,
    HLTYPE_MSG_RMALL_REPLICATED = 8,
    HLTYPE_MSG_CHANGE_COMMENT = 9,
    HLTYPE_MSG_INDEPENDENT_GUARD_COMMENT = 10,
    HLTYPE_MSG_FOUNDATION_COMMENT = 11,
    HLTYPE_MSG_INTEGRATE_COMMENT = 12,
    HLTYPE_MSG_START_TO_START_COMMENT = 13,
    HLTYPE_MSG_START_TO_END_COMMENT = 14,
    HLTYPE_MSG_END_TO_START_COMMENT = 15,
    HLTYPE_MSG_END_TO_END_COMMENT = 16,
    HLTYPE_MSG_USE_BASELINE_COMMENT = 17,
    HLTYPE_MSG_SUB_BASELINE_COMMENT = 18,
    HLTYPE_MSG_COMPONENT_ROOT_DIR_COMMENT = 19,
    HLTYPE_MSG_BASELINE_LBTYPE_COMMENT = 20,
    HLTYPE_MSG_INCREMENTAL_LBTYPE_COMMENT = 21
};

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

/* Writes. Each runs in its own write transaction level (hltype_delete_hlinks outside any),
 * aborted on failure. entry: a received log entry to replay (the other arguments but the
 * handle and outputs are then taken from it), else null for a local write, which a
 * replicated VOB logs: below feature level 1 the oldest layout, at level 1 the "v3" one, at
 * 2 and above the "v4" one. Replay statuses: 1027 already applied, 1028 an object this VOB
 * lacks, 1043 a layout newer than the VOB's level. The attribute types (count of them) become
 * the type's whole list; a replayed entry's attribute types this VOB lacks are remembered
 * (oplog_save_missing_oid) and left out. 1062 when a list cannot be allocated. */

/* Creates the hyperlink type name with the occurrence rules of its ends, globalness (0
 * ordinary, 1 global, 2 stored as ordinary; 1 and 2 need feature level 1, else 1043) and
 * master kind (1 shared, 2 unshared); reserved is not used. With log clear nothing is
 * logged. *hltype the new type (0 on failure). */
tbs_status_t hltype_create_loggable(vob_vob_h_t vobh, const char *name, vob_occurs_t from_occurs,
                                    vob_occurs_t to_occurs, int globalness, int reserved, int master_kind,
                                    const tbs_dbid_t *attr_types, int count, const vob_event_info_t *event,
                                    const vob_oplog_entry_t *entry, int log, tbs_dbid_t *hltype);
/* hltype_create_loggable with log set. */
tbs_status_t hltype_create(vob_vob_h_t vobh, const char *name, vob_occurs_t from_occurs, vob_occurs_t to_occurs,
                           int globalness, int reserved, int master_kind, const tbs_dbid_t *attr_types, int count,
                           const vob_event_info_t *event, const vob_oplog_entry_t *entry, tbs_dbid_t *hltype);
/* Gives the hyperlink type a new definition, also while hyperlinks of it exist; globalness 3
 * leaves it as it is (1 and 2 need feature level 1). mastership: passed to the modify-type
 * check. */
tbs_status_t hltype_redefine(vob_vob_h_t vobh, tbs_dbid_t hltype, vob_occurs_t from_occurs, vob_occurs_t to_occurs,
                             int globalness, int master_kind, const tbs_dbid_t *attr_types, int count,
                             const vob_event_info_t *event, const vob_oplog_entry_t *entry, int mastership);
/* Deletes the hyperlink type. remove_all: its hyperlinks first (hltype_delete_hlinks), then
 * the type in a new transaction; without it a replicated VOB refuses (1001). Remaining
 * hyperlinks or a trigger type naming the type: 1001. */
tbs_status_t hltype_delete(vob_vob_h_t vobh, tbs_dbid_t hltype, int remove_all, const vob_event_info_t *event,
                           const vob_oplog_entry_t *entry, int mastership);
/* Deletes every hyperlink of the type, its arrows read in batches of 32, each hyperlink in
 * transactions of its own (a local call deletes it in the VOB that holds it; log_each: each
 * logs its own entry); then, with log_all on a replicated VOB, the remove-all entry. Inside an
 * open transaction: an internal error and 1001, nothing deleted. A failure leaves the
 * hyperlinks already deleted deleted. */
tbs_status_t hltype_delete_hlinks(vob_vob_h_t vobh, tbs_dbid_t hltype, const vob_event_info_t *event,
                                  const vob_oplog_entry_t *entry, int log_each, int log_all);
/* The predefined hyperlink types of a VOB passing from current_level (-1 while it is being
 * created) to target_level, by VOB kind: at creation the general ones; with a process or
 * project VOB created at level 1 or more the activity ones; crossing level 2 the baseline
 * ones (for a project VOB created at level 2 or more also UseBaseline and SubBaseline). An
 * existing process or project VOB raised across level 1, or an existing project VOB across
 * level 2, is an internal error and 1001, nothing made. All shared, occurrences 0. */
tbs_status_t hltype_define_default(vob_vob_h_t vobh, int current_level, int target_level,
                                   const vob_event_info_t *event);

#ifdef __cplusplus
}
#endif

#endif
