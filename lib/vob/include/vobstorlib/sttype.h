/* State types of the legacy process model (meta type 29): the states of a type, and the
 * logged writes that create, redefine and delete state types. Every write takes the event
 * info and, to replay a received entry instead of live arguments, that entry (null for a
 * live write). */
#ifndef VOBSTORLIB_STTYPE_H
#define VOBSTORLIB_STTYPE_H

#include "kssvclib/imsg.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "tbssvclib/vob_records.h"
#include "vob_types.h"
#include "vobstorlib/map.h"
#include "vobstorlib/ob_cursor.h"

struct vob_oplog_entry;

/* Indexes of the "vob/sttype" catalog. */
enum {
    STTYPE_MSG_DESTROYED = 0, /* name */
    STTYPE_MSG_WAITING = 1,
    STTYPE_MSG_CHANGED = 2,
    STTYPE_MSG_STATES_EXIST = 3,  /* name */
    STTYPE_MSG_TRTYPE_REFS = 4,   /* name */
    STTYPE_MSG_ACTIVE = 5,
    STTYPE_MSG_COMPLETE = 6,
    STTYPE_MSG_ABANDONED = 7,
    STTYPE_MSG_REPLICATED = 8,
    STTYPE_MSG_READY = 9
};
#define STTYPE_MSG_COUNT 10

#ifdef __cplusplus
extern "C" {
#endif

/* The "vob/sttype" catalog (library "vob_lib", 10 texts). */
const imsg_msg_table_t *_sttype_vob_msg_table_adr(void);

/* Batch iterator (ob_cursor_t protocol) over the states of sttype: up to max per call. */
tbs_status_t sttype_next_objs(vob_vob_h_t vobh, tbs_dbid_t sttype, ob_cursor_t **cursor, int max, tbs_dbid_t *states,
                              int *count);
/* *exist 1 when sttype has a state, else 0; no cursor stays open. */
tbs_status_t sttype_states_exist(vob_vob_h_t vobh, tbs_dbid_t sttype, int *exist);

/* Creates a state type under name (logged 155, or 104 below feature level 2), below
 * supertype with the mastership kind (TYPE_MASTER_*). Only with root set may the supertype be
 * null. The new type into *sttype (null on failure). */
tbs_status_t sttype_create(vob_vob_h_t vobh, const char *name, int root, tbs_dbid_t supertype, int master_kind,
                           const vob_event_info_t *event, const struct vob_oplog_entry *entry, tbs_dbid_t *sttype);
/* Sets the mastership kind (TYPE_MASTER_*) and then the supertype of sttype (logged 106);
 * the change is recorded on the type. Live, sttype and supertype are required (1072). */
tbs_status_t sttype_redefine(vob_vob_h_t vobh, tbs_dbid_t sttype, tbs_dbid_t supertype, int master_kind,
                             const vob_event_info_t *event, const struct vob_oplog_entry *entry);
/* Deletes sttype (logged 105) in one transaction. With delete_states set (always when
 * replaying) its states are removed first: live each removal appends its own 128 before the
 * 105, replayed they are removed without entries. A failure leaves the type and all its
 * states. 1001 with a message: states remain (or, on a replicated VOB, delete_states is
 * not set), or a trigger type restricts on the type. */
tbs_status_t sttype_delete(vob_vob_h_t vobh, tbs_dbid_t sttype, int delete_states, const vob_event_info_t *event,
                           const struct vob_oplog_entry *entry);
/* Deletes every state of sttype with state_delete, nested in the caller's transaction when
 * there is one: the first failure stops it and is returned. Null arguments: 1072. */
tbs_status_t sttype_delete_states(vob_vob_h_t vobh, tbs_dbid_t sttype, const vob_event_info_t *event);
/* Creates the five predefined root state types (well-known 37, 45, 38, 39, 40) when a VOB is
 * created (current level -1, new level above 0); for an existing VOB nothing, 0. */
tbs_status_t sttype_define_default(vob_vob_h_t vobh, int current_level, int new_level,
                                   const vob_event_info_t *event);

#ifdef __cplusplus
}
#endif

#endif
