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

/* Indexes of the "vob/actype" catalog printed by the reads. */
enum {
    ACTYPE_MSG_NO_PROCESS_VERSION = 9,          /* selector, type name */
    ACTYPE_MSG_NO_INHERITED_PROCESS_VERSION = 10 /* selector, type name, name of the type holding it */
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

#ifdef __cplusplus
}
#endif

#endif
