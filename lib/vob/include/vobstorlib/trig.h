/* Trigger sessions around the writes of type objects: the pre-operation triggers that may
 * veto a write and the post-operation triggers run after it.
 *
 * A session holds the trigger types of the VOB that apply to one operation on one object.
 * Set-up gives a null session when none applies; firing and ending a null session do
 * nothing. Trigger types apply when attached to the VOB object, of the type class (1), and
 * when their operation vector holds the operation (or operation 1, any change of a type) and
 * their restrictions, if any, name the object's meta type (with dbid 0 or the object). An
 * action of kind 1 runs as a program: its text split at blanks into the program and its
 * arguments, run without a shell, with the trigger variables of the operation in its
 * environment in place of any the process had (HELVANE_OP_KIND, _MTYPE, _VOB_PN, _VIEW_TAG,
 * _USER, _COMMENT, _PPID, _TRTYPE_KIND and the type's name as _POLICY, _ROLEMAP, _LBTYPE,
 * _ATTYPE, _HLTYPE, _TRTYPE, _BRTYPE, _ELTYPE or _RPTYPE). */
#ifndef VOBSTORLIB_TRIG_H
#define VOBSTORLIB_TRIG_H

#include "kssvclib/imsg.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "tbssvclib/vob_records.h"
#include "vob_types.h"
#include "vobstorlib/map.h"

typedef struct trig_session *trig_session_t;

/* Indexes of the "trigger" catalog printed so far. */
enum {
    TRIG_MSG_CANT_RUN = 16,    /* action text, error text */
    TRIG_MSG_POST_FAILED = 17, /* trigger type name */
    TRIG_MSG_VETO = 24,        /* trigger type name, operation word */
    TRIG_MSG_COUNT = 39
};

#ifdef __cplusplus
extern "C" {
#endif

/* The "trigger" catalog (library "vob_lib", facility 45, 39 texts). */
const imsg_msg_table_t *_trig_vob_msg_table_adr(void);

/* The session of creating a type object named name of meta type mtype: operation 123
 * ("mkpolicy") for a policy (43), 125 ("mkrolemap") for a role map (44), else 5 ("mktype"). view_tag (may be null) and event (may be null) feed the trigger environment.
 * *session is null when no trigger type applies or on failure. */
tbs_status_t trig_mktype(vob_vob_h_t vobh, const char *name, vob_mtype_t mtype, const char *view_tag,
                         const vob_event_info_t *event, trig_session_t *session);
/* The session of changing a type object: operation 130 ("modpolicy") for a policy, 131
 * ("modrolemap") for a role map, else 35 ("modtype"). */
tbs_status_t trig_modtype(vob_vob_h_t vobh, tbs_dbid_t object, const char *view_tag, const vob_event_info_t *event,
                          trig_session_t *session);
/* The session of removing a type object: operation 124 ("rmpolicy") for a policy, 126
 * ("rmrolemap") for a role map, else 6 ("rmtype"); unused is passed as 0. */
tbs_status_t trig_rmtype(vob_vob_h_t vobh, tbs_dbid_t object, int unused, const char *view_tag,
                         const vob_event_info_t *event, trig_session_t *session);
/* Runs the actions of the session's pre-operation trigger types, in order, and stops at the
 * first that does not exit with 0: a veto, TRIG_MSG_VETO (a warning) and 1001. A program that
 * cannot be started gives 1001 after TRIG_MSG_CANT_RUN. Null session: 0. */
tbs_status_t trig_fire_pre_triggers(vob_vob_h_t vobh, trig_session_t session);
/* Runs every action of the session's post-operation trigger types; object (may be 0) is
 * the object the operation made or changed. An action that exits with another status than 0
 * prints TRIG_MSG_POST_FAILED (a warning) and makes the result 1001; the others still run.
 * Null session: 0. */
tbs_status_t trig_fire_post_triggers(vob_vob_h_t vobh, trig_session_t session, tbs_dbid_t object);
/* Frees the session and nulls *session (null accepted). */
void trig_end_session(trig_session_t *session);

#ifdef __cplusplus
}
#endif

#endif
