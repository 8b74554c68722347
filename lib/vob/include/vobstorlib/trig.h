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

/* The trigger environment variables, exported as "HELVANE_<name>=<value>". */
typedef enum trig_ev {
    TRIG_EV_NULL = 0,
    TRIG_EV_OP_KIND, TRIG_EV_PN, TRIG_EV_XPN, TRIG_EV_VOB_PN, TRIG_EV_OUT_PN, TRIG_EV_CI_FPN, TRIG_EV_VIEW_TAG,
    TRIG_EV_XN_SFX, TRIG_EV_ID_STR, TRIG_EV_SLNKTXT, TRIG_EV_MTYPE, TRIG_EV_ELTYPE, TRIG_EV_BRTYPE, TRIG_EV_LBTYPE,
    TRIG_EV_ATTYPE, TRIG_EV_HLTYPE, TRIG_EV_TRTYPE, TRIG_EV_NEW_TYPE, TRIG_EV_VTYPE, TRIG_EV_VAL, TRIG_EV_FTEXT,
    TRIG_EV_TTEXT, TRIG_EV_FVOB_PN, TRIG_EV_TVOB_PN, TRIG_EV_FXPN, TRIG_EV_TXPN, TRIG_EV_IS_FROM, TRIG_EV_ATTACH,
    TRIG_EV_COMMENT, TRIG_EV_USER, TRIG_EV_PPID, TRIG_EV_PN2, TRIG_EV_POP_KIND, TRIG_EV_RPTYPE, TRIG_EV_RESERVED,
    TRIG_EV_BEGIN_SERIES, TRIG_EV_END_SERIES, TRIG_EV_SERIES_ID, TRIG_EV_FREPLICA, TRIG_EV_TREPLICA,
    TRIG_EV_VIEW_KIND, TRIG_EV_SNAPSHOT_PN, TRIG_EV_CHOWN, TRIG_EV_CHGRP, TRIG_EV_CHMOD, TRIG_EV_ACTIVITY,
    TRIG_EV_DLVR_ACTS, TRIG_EV_FOLDER, TRIG_EV_PROJECT, TRIG_EV_STREAM, TRIG_EV_SRC_STREAM, TRIG_EV_COMPONENT,
    TRIG_EV_BASELINES, TRIG_EV_TRTYPE_KIND, TRIG_EV_MOD_TYPE, TRIG_EV_FTYPE, TRIG_EV_TTYPE, TRIG_EV_TO_FOLDER,
    TRIG_EV_REPLACE, TRIG_EV_TO_ACTIVITY, TRIG_EV_COMPONENTS, TRIG_EV_PARENT_STREAM, TRIG_EV_PFL_OBJECT,
    TRIG_EV_PROMOTION_LEVEL, TRIG_EV_POLICY, TRIG_EV_ROLEMAP, TRIG_EV_CMI_OP,
    TRIG_EV_COUNT /* 68 rows, 0 a placeholder */
} trig_ev_t;

/* Indexes of the "trigger" catalog printed so far. */
enum {
    TRIG_MSG_EV_TABLE_CORRUPT = 0, /* row index */
    TRIG_MSG_INVALID_EV = 2,       /* variable index, routine */
    TRIG_MSG_CANT_SET_EV = 6,      /* prefix, variable name, error text */
    TRIG_MSG_UNKNOWN_OP = 8,       /* operation short name */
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

/* The process-wide table of trigger variables. A setup calls trig_reset_evs, then
 * trig_set_ev for each variable of its operation, then trig_update_evs, which exports every
 * other variable empty. Calls are not locked: callers serialise them. */

/* Logs an internal error for every row not holding its own index. */
void trig_init_ev_table(void);
/* Exports variable index (1 to 67) with value and marks it set for the operation. An empty
 * or null value of PN, XPN, FXPN, TXPN or PN2 changes nothing; any other variable needs a
 * value, an empty one is exported empty. An assignment is cut to 32767 bytes. 1001 after an
 * internal error for a bad index, 1072 for a null value; the mapped system error after a message
 * when the environment refuses it (the variable keeps its earlier assignment). */
tbs_status_t trig_set_ev(unsigned int index, const char *value);
/* Marks the variables set for the last operation as to be exported empty by the next update. */
void trig_reset_evs(void);
/* Exports empty every variable not set for this operation and not already empty; stops at
 * the first the environment refuses, after a message. */
void trig_update_evs(void);
/* The assignment of value to variable index built in area (cut as trig_set_ev cuts it),
 * without exporting it; null after an internal error for a bad index or a null value. */
char *trig_set_dynamic_ev(unsigned int index, const char *value, stg_area_t area);
/* The variable's current exported assignment, owned by the table; null when never exported
 * or for a bad index (after an internal error). */
const char *trig_get_ev_str(unsigned int index);
/* text with its environment references expanded ($NAME, ${NAME}, %NAME%, "$$"), copied into
 * area; null when the expansion fails. */
char *trig_str_expand(const char *text, stg_area_t area);

/* ORs into mask (cleared by the caller) the bits of op on object: its own and those of its
 * groups (any change of a type, of an element, of its data, of its metadata; process-layer
 * objects). Lock, unlock, attribute, hyperlink, protection, event and mastership operations
 * read the object's meta type. 1001 when that read fails, and after an internal error for an
 * operation without trigger events (modpolicy and modrolemap below feature level 8). */
tbs_status_t trig_build_opvec(vob_vob_h_t vobh, tbs_dbid_t object, vob_op_t op, vob_opvec_t *mask);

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
