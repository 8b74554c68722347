/* States of the legacy process model (meta type 30): the kind of a state, and the logged
 * writes that create and delete states. Every write takes the event info and, to replay a
 * received entry instead of live arguments, that entry (null for a live write). */
#ifndef VOBSTORLIB_STATE_H
#define VOBSTORLIB_STATE_H

#include "kssvclib/imsg.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "tbssvclib/vob_records.h"
#include "vob_types.h"
#include "vobstorlib/map.h"

struct vob_oplog_entry;

/* Indexes of the "vob/state" catalog. */
enum {
    STATE_MSG_WAITING = 0,
    STATE_MSG_READY = 1,
    STATE_MSG_ACTIVE = 2,
    STATE_MSG_COMPLETE = 3,
    STATE_MSG_ABANDONED = 4,
    STATE_MSG_NOT_AVAILABLE = 5,
    STATE_MSG_DESTROYED = 6 /* selector */
};
#define STATE_MSG_COUNT 7

/* Well-known indexes of the predefined root state types, the kinds of states. */
enum {
    STATE_KIND_NONE = 0,
    STATE_KIND_WAITING = 37,
    STATE_KIND_ACTIVE = 38,
    STATE_KIND_COMPLETE = 39,
    STATE_KIND_ABANDONED = 40,
    STATE_KIND_READY = 45
};

#ifdef __cplusplus
extern "C" {
#endif

/* The "vob/state" catalog (library "vob_lib", 7 texts). */
const imsg_msg_table_t *_state_vob_msg_table_adr(void);

/* The kind of the state: the well-known index of the root of its type's supertype chain when
 * that root is predefined (STATE_KIND_*), else 0. Null arguments: internal error and 1072. */
tbs_status_t state_get_sttype_wkobj(vob_vob_h_t vobh, tbs_dbid_t state, int *wkobj);

/* Creates a state of sttype under name (logged 154, or 103 below feature level 2). The new
 * state into *state (null on failure). */
tbs_status_t state_create(vob_vob_h_t vobh, const char *name, tbs_dbid_t sttype, const vob_event_info_t *event,
                          const struct vob_oplog_entry *entry, tbs_dbid_t *state);
/* Deletes the state (logged 128). */
tbs_status_t state_delete(vob_vob_h_t vobh, tbs_dbid_t state, const vob_event_info_t *event,
                          const struct vob_oplog_entry *entry);
/* Creates the five predefined states (well-known 46 to 50) when a VOB is created (current
 * level -1, new level above 0); for an existing VOB nothing, 0. */
tbs_status_t state_define_default(vob_vob_h_t vobh, int current_level, int new_level, const vob_event_info_t *event);

#ifdef __cplusplus
}
#endif

#endif
