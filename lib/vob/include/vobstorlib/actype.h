/* Activity types: the information record of a type (its naming rule and template, the
 * sequence number of generated names and its process definition).
 * Each read runs in a read transaction level of its own, nested in any transaction the
 * caller holds. */
#ifndef VOBSTORLIB_ACTYPE_H
#define VOBSTORLIB_ACTYPE_H

#include <stddef.h>

#include "kssvclib/imsg.h"
#include "kssvclib/stg.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "tbssvclib/vob_records.h"
#include "vobstorlib/map.h"
#include "vobstorlib/ob_cursor.h"

struct vob_oplog_entry;

/* Indexes of the "vob/actype" catalog printed by the reads. */
enum {
    ACTYPE_MSG_DESTROYED = 0,                     /* type name */
    ACTYPE_MSG_ROOT_TYPE = 1,
    ACTYPE_MSG_CHANGED = 2,
    ACTYPE_MSG_ACTIVITIES_EXIST = 3,              /* type name */
    ACTYPE_MSG_TRTYPE_REFERENCES = 4,             /* type name */
    ACTYPE_MSG_REPLICATED = 5,
    ACTYPE_MSG_PAIR = 6,                          /* type name */
    ACTYPE_MSG_NOT_FILE_ELEMENT = 7,
    ACTYPE_MSG_UNRESOLVED_SELECTOR = 8,           /* selector */
    ACTYPE_MSG_NO_PROCESS_VERSION = 9,            /* selector, type name */
    ACTYPE_MSG_NO_INHERITED_PROCESS_VERSION = 10, /* selector, type name, name of the type holding it */
    ACTYPE_MSG_DEFAULT_PROCESS = 11,
    ACTYPE_MSG_DEFAULT_ELEMENT = 12,
    ACTYPE_MSG_PROCESS_DIR = 13,
    ACTYPE_MSG_NO_ELEMENT_TYPE = 14,              /* status text */
    ACTYPE_MSG_NO_PROCESS_ELTYPE = 15,            /* VOB name */
    ACTYPE_MSG_NOT_PROCESS_ELTYPE = 16,
    ACTYPE_MSG_LOCK_SUM_ROOT = 22,
    ACTYPE_MSG_NAMED_ELEMENT = 23,                /* type name */
    ACTYPE_MSG_NAMED_TYPE = 24                    /* type name */
};

#ifdef __cplusplus
extern "C" {
#endif

/* The record of the activity type (meta type 27; another one is refused only while failure
 * tracing of "vob/actype" is on, 1001). With area 1 (STG_AREA_HEAP) the texts belong to the
 * record as the database gave it: release it with actype_free_info. With another area the
 * texts are copied into that area and nothing is to be released (1062 when they do not fit).
 * 1072 for a null handle, type or record, or area 0; the database's status when it has no record
 * of the type (1005). */
tbs_status_t actype_get_info(vob_vob_h_t vobh, tbs_dbid_t type, stg_area_t area, vob_actype_info_t *info);
/* Releases the texts of a record read with area 1. 1072 for a null handle or record. */
tbs_status_t actype_free_info(vob_vob_h_t vobh, vob_actype_info_t *info);

/* The "vob/actype" catalog (library "vob_lib", facility 55, 25 texts). */
const imsg_msg_table_t *_actype_vob_msg_table_adr(void);
/* The activities of the type in batches: type_next_objs. */
tbs_status_t actype_next_objs(vob_vob_h_t vobh, tbs_dbid_t type, ob_cursor_t **cursor, int max, tbs_dbid_t *objects,
                              int *count);
/* The process definition that applies to the activity type: its own pair of element and
 * version selector, else that of the nearest type up its supertypes that has one. *elem the
 * element (0 when no type of the chain names one), the selector into buffer (empty then),
 * *holder (may be null) the type that names them. 1072 for a null handle, type, elem or
 * buffer or a zero size; 1084 after an internal error when the selector does not fit (elem
 * and holder stay set); a chain that comes round again or passes 1000 links is an internal
 * error and 1001. */
tbs_status_t actype_find_procdef(vob_vob_h_t vobh, tbs_dbid_t type, tbs_dbid_t *holder, tbs_dbid_t *elem, size_t size,
                                 char *buffer);
/* The process-definition version that applies to the activity type, 0 (status 0) when none
 * does. A selector that does not resolve prints "Unable to locate process version" (naming
 * the type that holds it when it is inherited) and answers 1001. 1072 for a null argument. */
tbs_status_t actype_find_procdef_ver(vob_vob_h_t vobh, tbs_dbid_t type, tbs_dbid_t *version);

/* Writes, each logged on a replicated VOB and replayed from a received entry (entry; the other
 * arguments are then taken from its body). The process definition is a pair: process_elem (a
 * file element of the well-known "process_def_object" element type) and its version selector,
 * both given or neither (then inherited from the supertypes). A selector that does not
 * resolve is stored after the warning "Unable to resolve ... to a process version". An empty
 * or null template is stored as "%n%Nd". Refusals print their message and give 1001; null
 * arguments, a naming rule other than 1-3 or a received entry of another code are internal
 * errors and 1072.
 *
 * actype_create: a new type named name with the supertype (0 only with root_ok), shared (1)
 * or unshared (2) mastership and a sequence number of 0; the new type into *type. Logged as
 * 92 below feature level 2, else as 150 (a received 150 needs level 2: 1043). */
tbs_status_t actype_create(vob_vob_h_t vobh, const char *name, int root_ok, tbs_dbid_t supertype, int master_kind,
                           vob_namegen_rule_t namegen_rule, const char *namegen_format, tbs_dbid_t process_elem,
                           const char *process_ver_selector, const vob_event_info_t *event,
                           const struct vob_oplog_entry *entry, tbs_dbid_t *type);
/* A new definition of the type (a supertype is required); its sequence number is kept.
 * Logged as 95. */
tbs_status_t actype_redefine(vob_vob_h_t vobh, tbs_dbid_t type, tbs_dbid_t supertype, int master_kind,
                             vob_namegen_rule_t namegen_rule, const char *namegen_format, tbs_dbid_t process_elem,
                             const char *process_ver_selector, const vob_event_info_t *event,
                             const struct vob_oplog_entry *entry);
/* Removes the type. A replicated VOB refuses (also a received 93 entry; nothing is ever logged).
 * With rmall its activities go first (actype_delete_activities, outside any transaction);
 * activities still of the type, or a trigger type naming it, refuse. */
tbs_status_t actype_delete(vob_vob_h_t vobh, tbs_dbid_t type, int rmall, const vob_event_info_t *event,
                           const struct vob_oplog_entry *entry);
/* Deletes the activities of the type, each by act_delete in writes of its own; the first
 * failure ends the walk and is returned. */
tbs_status_t actype_delete_activities(vob_vob_h_t vobh, tbs_dbid_t type, const vob_event_info_t *event);
/* The predefined activity types of a VOB being created (current_level -1): from target level 1
 * the "processes" directory and "activity" (well-known 34, its "activity.pdo" 52); from level 2
 * in a project VOB (kind 2) also "folder", "project", "stream", "sum-root", "component",
 * "timeline" and "internal" (55-58, 61-63). Each has a ".pdo" element (mode 0444) whose version
 * 0 holds the default process definition. A raise of an existing VOB across either level is an
 * internal error and 1001, nothing made; other pairs of levels make nothing. */
tbs_status_t actype_define_default(vob_vob_h_t vobh, int current_level, int target_level,
                                   const vob_event_info_t *event);
/* Locks "sum-root" (well-known 58) obsolete for all users. */
tbs_status_t actype_lock_default(vob_vob_h_t vobh, const vob_event_info_t *event);

#ifdef __cplusplus
}
#endif

#endif
