/* Trigger sessions around the writes of type objects: the pre-operation triggers that may
 * veto a write and the post-operation triggers run after it.
 *
 * A session holds the trigger types of the VOB that apply to one operation on one object.
 * Set-up gives a null session when none applies; firing and ending a null session do
 * nothing. Trigger types apply when attached to the VOB object, of the type class (1), and
 * when their operation vector holds the operation (or operation 1, any change of a type) and
 * their restrictions, if any, name the object's meta type (with dbid 0 or the object). An
 * action of kind 1 runs as a program: its text split at blanks into the program and its
 * arguments, run without a shell, with the trigger environment (HVANE_OP_KIND,
 * HVANE_MTYPE, HVANE_NAME, HVANE_VOB_PN, HVANE_USER, HVANE_VIEW_TAG) added to the
 * process's. */
#ifndef VOBSTORLIB_TRIG_H
#define VOBSTORLIB_TRIG_H

#include "kssvclib/imsg.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "tbssvclib/vob_records.h"
#include "vob_types.h"
#include "vobstorlib/map.h"

typedef struct trig_session *trig_session_t;

/* Indexes of the "trigger" catalog. */
enum {
    TRIG_MSG_VETO = 0,        /* trigger type name, operation word */
    TRIG_MSG_CANT_RUN = 1,    /* action text, error text */
    TRIG_MSG_POST_FAILED = 2, /* trigger type name, exit status */
    TRIG_MSG_COUNT = 3
};

#ifdef __cplusplus
extern "C" {
#endif

/* The "trigger" catalog (library "vob_lib", facility 45). */
const imsg_msg_table_t *_trigger_vob_msg_table_adr(void);

/* The session of creating a type object named name of meta type mtype (operation 5,
 * "mktype"). view_tag (may be null) and event (may be null) feed the trigger environment.
 * *session is null when no trigger type applies or on failure. */
tbs_status_t trig_mktype(vob_vob_h_t vobh, const char *name, vob_mtype_t mtype, const char *view_tag,
                         const vob_event_info_t *event, trig_session_t *session);
/* The session of changing a type object: operation 130 for a policy (43), 131 for a role
 * map (44), else 24 ("modtype"). */
tbs_status_t trig_modtype(vob_vob_h_t vobh, tbs_dbid_t object, const char *view_tag, const vob_event_info_t *event,
                          trig_session_t *session);
/* The session of removing a type object (operation 6, "rmtype"); unused is passed as 0. */
tbs_status_t trig_rmtype(vob_vob_h_t vobh, tbs_dbid_t object, int unused, const char *view_tag,
                         const vob_event_info_t *event, trig_session_t *session);
/* Runs the actions of the session's pre-operation trigger types, in order, and stops at the
 * first that does not exit with 0: a veto, TRIG_MSG_VETO (an error) and 1001. A program that
 * cannot be started vetoes too, after TRIG_MSG_CANT_RUN. Null session: 0. */
tbs_status_t trig_fire_pre_triggers(vob_vob_h_t vobh, trig_session_t session);
/* Runs the actions of the session's post-operation trigger types; object (may be 0) names
 * the object in the environment (HVANE_ID, its dbid). A failing action prints
 * TRIG_MSG_POST_FAILED (a warning) and is not a failure of the call. */
tbs_status_t trig_fire_post_triggers(vob_vob_h_t vobh, trig_session_t session, tbs_dbid_t object);
/* Frees the session and nulls *session (null accepted). */
void trig_end_session(trig_session_t *session);

#ifdef __cplusplus
}
#endif

#endif
