/* Folders (meta type 36): the tree that holds a VOB's projects, under the predefined
 * "RootFolder". */
#ifndef VOBSTORLIB_PFL_FOLDER_H
#define VOBSTORLIB_PFL_FOLDER_H

#include "kssvclib/imsg.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "tbssvclib/vob_records.h"
#include "vobstorlib/map.h"
#include "vobstorlib/ob_cursor.h"

/* Indexes of the "vob/folder" catalog (facility 80, which it shares with "vob/timeline"). */
enum {
    PFL_FOLDER_MSG_NO_PARENT_SET = 0,
    PFL_FOLDER_MSG_DESTROYED = 1, /* folder selector */
    PFL_FOLDER_MSG_NOT_AVAILABLE = 2,
    PFL_FOLDER_MSG_CYCLE = 3,     /* folder, descendant */
    PFL_FOLDER_MSG_UPDATED = 4,   /* property word */
    PFL_FOLDER_MSG_ROOT_COMMENT = 5,
    PFL_FOLDER_MSG_MOVED = 6,     /* folder, old parent, new parent */
    PFL_FOLDER_MSG_NO_PARENT = 7, /* parent oid */
    PFL_FOLDER_MSG_TO_ROOT = 8,   /* object moved */
    PFL_FOLDER_MSG_EMPTYING = 9,  /* folder removed */
    PFL_FOLDER_MSG_ALREADY_IN = 10, /* folder, parent */
    PFL_FOLDER_MSG_NOT_EMPTY = 11,  /* folder */
    PFL_FOLDER_MSG_COUNT = 12
};

/* The predefined folder of a process VOB created at feature level 7 or more. */
#define PFL_FOLDER_ROOT_NAME "RootFolder"
enum { PFL_FOLDER_WK_ROOT = 64 };

struct vob_oplog_entry;

#ifdef __cplusplus
extern "C" {
#endif

/* The "vob/folder" catalog. */
const imsg_msg_table_t *_pfl_folder_vob_msg_table_adr(void);

/* Reads, each in its own read transaction (nested in the caller's). A null handle, folder or
 * output is an internal error and 1072; a folder the database does not know is 1002 with no
 * message (the output unchanged). */
tbs_status_t pfl_folder_get_parent(vob_vob_h_t vobh, tbs_dbid_t folder, tbs_dbid_t *parent);
/* Whether the folder holds folders or projects. */
tbs_status_t pfl_folder_has_children(vob_vob_h_t vobh, tbs_dbid_t folder, tbs_boolean_t *has);
/* Batch readers over the cursor protocol (ob_cursor.h), as the stream's: recursive reads
 * every descendant. A not-found answer keeps the cursor and gives 1002; another failure sets
 * the count to 0. */
tbs_status_t pfl_folder_get_child_folders(vob_vob_h_t vobh, tbs_dbid_t folder, ob_cursor_t **cursor, int recursive,
                                          int max, tbs_dbid_t *folders, int *count);
tbs_status_t pfl_folder_get_child_projects(vob_vob_h_t vobh, tbs_dbid_t folder, ob_cursor_t **cursor, int recursive,
                                           int max, tbs_dbid_t *projects, int *count);
/* The folder's project templates; ignored is not used. */
tbs_status_t pfl_folder_get_project_templates(vob_vob_h_t vobh, tbs_dbid_t folder, ob_cursor_t **cursor, int ignored,
                                              int max, tbs_dbid_t *templates, int *count);
/* Every folder of the VOB. A not-found answer is a failure like any other; a failure leaves
 * the count as it was. */
tbs_status_t pfl_folder_next_folders_all(vob_vob_h_t vobh, ob_cursor_t **cursor, int max, tbs_dbid_t *folders,
                                         int *count);

/* Logged writes, each in its own write transaction (nested in the caller's); entry is a
 * received log entry to replay (the arguments from its body), else null. Below feature level
 * 7 they print the "vob" catalog's feature-level error and give 1043. A replayed parent this
 * VOB does not know is replaced by the "RootFolder" with a warning.
 *
 * A folder named name (null or empty: from the "folder" activity type's template) under
 * parent (required live, else 1072). */
tbs_status_t pfl_folder_create(vob_vob_h_t vobh, const char *name, tbs_dbid_t parent, const vob_event_info_t *event,
                               const struct vob_oplog_entry *entry, tbs_dbid_t *folder);
/* Moves the folder under parent. A parent inside the folder's own subtree (the folder itself
 * included) is refused with the cycle error and 1001; the present parent changes nothing but
 * is still logged. */
tbs_status_t pfl_folder_set_parent(vob_vob_h_t vobh, tbs_dbid_t folder, tbs_dbid_t parent,
                                   const vob_event_info_t *event, const struct vob_oplog_entry *entry);
/* Deletes the folder. A live deletion of a folder that still holds folders or projects is
 * refused (1001); a replayed one moves them to the "RootFolder" first. The "RootFolder" is
 * refused as a predefined object (1001). */
tbs_status_t pfl_folder_delete(vob_vob_h_t vobh, tbs_dbid_t folder, const vob_event_info_t *event,
                               const struct vob_oplog_entry *entry);
/* While a VOB is created (current_level -1) at new_level 7 or more: the "RootFolder",
 * recorded as well-known object 64. Otherwise nothing (0). */
tbs_status_t pfl_folder_define_default(vob_vob_h_t vobh, int current_level, int new_level,
                                       const vob_event_info_t *event);

#ifdef __cplusplus
}
#endif

#endif
