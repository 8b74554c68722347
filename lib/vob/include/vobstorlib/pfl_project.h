/* Projects (meta type 37): the process-layer object that holds streams, placed in a folder. */
#ifndef VOBSTORLIB_PFL_PROJECT_H
#define VOBSTORLIB_PFL_PROJECT_H

#include "kssvclib/imsg.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "tbssvclib/vob_records.h"
#include "vobstorlib/map.h"
#include "vobstorlib/ob_cursor.h"

/* Indexes of the "vob/project" catalog (facility 76, which it shares with "vob/component"). */
enum {
    PFL_PROJECT_MSG_NO_PARENT_SET = 0,
    PFL_PROJECT_MSG_DESTROYED = 1, /* project selector */
    PFL_PROJECT_MSG_NOT_AVAILABLE = 2,
    PFL_PROJECT_MSG_CYCLE = 3,     /* project, descendant */
    PFL_PROJECT_MSG_MOVED = 4,     /* project, old parent, new parent */
    PFL_PROJECT_MSG_CREATED = 5,   /* project */
    PFL_PROJECT_MSG_ALREADY_IN = 6, /* project, parent */
    PFL_PROJECT_MSG_HAS_STREAMS = 7, /* project */
    PFL_PROJECT_MSG_COUNT = 8
};

struct vob_oplog_entry;

#ifdef __cplusplus
extern "C" {
#endif

/* The "vob/project" catalog. */
const imsg_msg_table_t *_pfl_project_vob_msg_table_adr(void);

/* Reads, each in its own read transaction (nested in the caller's). A null handle, project or
 * output is an internal error and 1072; a project the database does not know is 1002 with no
 * message. A null info only tests that the project's record can be read. */
tbs_status_t pfl_project_get_info(vob_vob_h_t vobh, tbs_dbid_t project, vob_pfl_project_info_t *info);
/* The folder the project is in (0: none). */
tbs_status_t pfl_project_get_parent(vob_vob_h_t vobh, tbs_dbid_t project, tbs_dbid_t *parent);
/* The record's child flag, which the database keeps. */
tbs_status_t pfl_project_has_children(vob_vob_h_t vobh, tbs_dbid_t project, tbs_boolean_t *has);
/* Batch readers over the cursor protocol (ob_cursor.h), as the stream's; note that max comes
 * before recursive here. */
tbs_status_t pfl_project_next_child_streams(vob_vob_h_t vobh, tbs_dbid_t project, ob_cursor_t **cursor, int max,
                                            int recursive, tbs_dbid_t *streams, int *count);
/* Every project of the VOB; a not-found answer prints the missing-data error, keeps the
 * cursor and gives 1002. */
tbs_status_t pfl_project_next_projects_all(vob_vob_h_t vobh, ob_cursor_t **cursor, int max, tbs_dbid_t *projects,
                                           int *count);

/* Logged writes, each in its own write transaction (nested in the caller's); entry is a
 * received log entry to replay (the arguments from its body), else null. A replayed parent
 * folder this VOB does not know is replaced by the "RootFolder" with a warning.
 *
 * A project (a project template with is_template) named name (null or empty: from the
 * "project" activity type's template) in folder parent (required live, else 1072). Below
 * feature level 7: 1043. */
tbs_status_t pfl_project_create(vob_vob_h_t vobh, const char *name, tbs_dbid_t parent, const vob_event_info_t *event,
                                const struct vob_oplog_entry *entry, int is_template, tbs_dbid_t *project);
/* Moves the project to folder parent; its present folder changes nothing but is still
 * logged. Below feature level 7: 1043. */
tbs_status_t pfl_project_set_parent(vob_vob_h_t vobh, tbs_dbid_t project, tbs_dbid_t parent,
                                    const vob_event_info_t *event, const struct vob_oplog_entry *entry);
/* Deletes the project, at any feature level. A live deletion of a project that still has
 * streams or stream templates is refused (1001). */
tbs_status_t pfl_project_delete(vob_vob_h_t vobh, tbs_dbid_t project, const vob_event_info_t *event,
                                const struct vob_oplog_entry *entry);

#ifdef __cplusplus
}
#endif

#endif
