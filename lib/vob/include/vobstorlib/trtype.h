/* Trigger types: the information record of a trigger type. */
#ifndef VOBSTORLIB_TRTYPE_H
#define VOBSTORLIB_TRTYPE_H

#include "kssvclib/imsg.h"
#include "kssvclib/stg.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "tbssvclib/vob_records.h"
#include "vobstorlib/map.h"
#include "vobstorlib/ob_cursor.h"

/* Indexes of the "vob/trtype" catalog. */
enum {
    TRTYPE_MSG_DESTROYED = 0,         /* trigger type name */
    TRTYPE_MSG_CHANGED = 1,
    TRTYPE_MSG_TRIGGERS_EXIST = 2,    /* trigger type name */
    TRTYPE_MSG_REFERENCED = 3,        /* trigger type name */
    TRTYPE_MSG_NOT_TO_ALL = 4,
    TRTYPE_MSG_RMALL_NEEDED = 5,
    TRTYPE_MSG_RESTRICTION_LOOP = 6,  /* pass limit */
    TRTYPE_MSG_COUNT = 7
};

#ifdef __cplusplus
extern "C" {
#endif

/* The "vob/trtype" catalog (library "vob_lib", facility 44, 7 texts). */
const imsg_msg_table_t *_trtype_vob_msg_table_adr(void);

/* The trigger type's record at the VOB's feature level (below 7 the legacy record, whose
 * four mask words become the first four); the debug flag comes from the object's flag 0x20.
 * Its actions, excluded users and restrictions are made in area (area 1: release them with
 * trtype_free_info). While "vob/trtype" traces at level 1 a null trigger type or another
 * meta type is an internal error (1072 / 1001). 0, or a failed read with nothing left
 * allocated in area 1 and *info zero. */
tbs_status_t trtype_get_info(vob_vob_h_t vobh, tbs_dbid_t trtype, stg_area_t area, vob_trtype_info_t *info);
/* Frees the arrays of a record read with area 1 and nulls them; always 0. */
tbs_status_t trtype_free_info(vob_trtype_info_t *info);
/* 1 when the two records are equal field by field, the actions, excluded users and
 * restrictions in the same order; else 0. */
int trtype_cmp_info(const vob_trtype_info_t *first, const vob_trtype_info_t *second);
/* The next batch (at most max) of the objects carrying the trigger type on their attached
 * list (list OBJ_TRIGGERS_ATTACHED) or their inheritance list (OBJ_TRIGGERS_INHERITED). */
tbs_status_t trtype_next_objs(vob_vob_h_t vobh, tbs_dbid_t trtype, int list, ob_cursor_t **cursor, int max,
                              tbs_dbid_t *objects, int *count);
/* *flag 1 when any object carries the trigger type on either list, else 0. */
tbs_status_t trtype_triggers_exist(vob_vob_h_t vobh, tbs_dbid_t trtype, int *flag);

/* Writes. Each runs in a write transaction level of its own, nested in the caller's; a
 * failure aborts the transaction open on the handle. None writes an operation-log entry. */

/* Stores the record at the VOB's feature level and sets object flag 0x20 to the debug flag.
 * Below feature level 7 the legacy record holds four mask words, the fourth below 0x20000:
 * a mask beyond that is logged as an internal error ("trigger" text 38) and answers 1007. */
tbs_status_t trtype_set_info(const vob_trtype_info_t *info, vob_vob_h_t vobh, tbs_dbid_t trtype);
/* Creates the trigger type name with the record under event (acc_check_mktype, the name
 * checked as a trigger type's), owned by the caller's user and group; the creation event is
 * its only history. The caller's identity unreadable: a message naming
 * credutl_get_sid_credentials and 1001. The new dbid into *trtype (0 on failure). */
tbs_status_t trtype_create(vob_vob_h_t vobh, const char *name, const vob_trtype_info_t *info,
                           const vob_event_info_t *event, tbs_dbid_t *trtype);
/* Replaces the record (modify-type right) and records "Changed definition of type." on the
 * trigger type. An element trigger type that is attached anywhere cannot become an
 * all-element one: "vob/trtype" text 4 and 1001. */
tbs_status_t trtype_redefine(vob_vob_h_t vobh, tbs_dbid_t trtype, const vob_trtype_info_t *info,
                             const vob_event_info_t *event);
/* Takes the trigger type off every object's attached list, then off every inheritance list,
 * in batches of 32, each inheritance batch in a write transaction of its own. A failure stops
 * the walk (what was taken off stays off). */
tbs_status_t trtype_delete_triggers(vob_vob_h_t vobh, tbs_dbid_t trtype, const vob_event_info_t *event);
/* Deletes the trigger type (remove-type right) and records "Destroyed trigger type ..." on
 * the VOB object. rmall takes it off every object first (trtype_delete_triggers, committed
 * batch by batch). Refusals, each printed as an error with 1001: no rmall in a replicated
 * VOB (text 5); still attached (text 2); named in a trigger type's restrictions (text 3). */
tbs_status_t trtype_delete(vob_vob_h_t vobh, tbs_dbid_t trtype, int rmall, const vob_event_info_t *event);

#ifdef __cplusplus
}
#endif

#endif
