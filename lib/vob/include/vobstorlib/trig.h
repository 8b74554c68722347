/* The trigger engine: the trigger types that apply to one write (a session), the variables
 * exported to their programs, and the firing of their actions before and after the write.
 *
 * A public write holds one list variable (trig_session_t *, null at first). Its setup stores a
 * session there, or leaves it null when no trigger type applies; the write fires the
 * pre-operation triggers (a veto or failure ends the call), writes, fires the post-operation
 * triggers with the object it made or changed, and always ends the session. Firing happens
 * outside any transaction of the handle. State is process-wide and unlocked. */
#ifndef VOBSTORLIB_TRIG_H
#define VOBSTORLIB_TRIG_H

#include "kssvclib/imsg.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "tbssvclib/vob_records.h"
#include "vob_types.h"
#include "kssvclib/stg.h"
#include "kssvclib/sysutl.h"
#include "vobstorlib/map.h"

#define TRIG_SESSION_MAGIC 0xB00Fu

/* One operation's trigger session. Everything it refers to lives in its area, except the
 * caller's event record; a candidate whose kind is 0 is disabled. Sessions of joined
 * operations form a list along next (the newer first); sessions of a list may share an area. */
typedef struct trig_session {
    uint32_t magic;                   /* TRIG_SESSION_MAGIC */
    stg_area_t area;
    vob_op_t op_kind;
    int32_t trtype_count;
    tbs_dbid_t *trtype_dbids;
    vob_trtype_info_t *trtype_infos;
    char **trtype_names;
    const vob_event_info_t *event_info; /* the caller's, kept alive until the end */
    char *view_tag;                   /* null: none */
    int32_t ignore_failures;          /* pre-operation firing goes on past failures, no veto */
    char **saved_evs;                 /* null-terminated "HELVANE_<name>=<value>" texts, or null */
    struct trig_session *next;
} trig_session_t;

/* Texts a setup exports besides its own variables: protect (30) CHOWN, CHGRP and CHMOD from
 * slots 0 to 2; chmaster (49) and reqmaster (111) FREPLICA and TREPLICA from slots 0 and 1. */
#define TRIG_SLOT_SIZE 256
typedef struct trig_extra {
    char slot[3][TRIG_SLOT_SIZE];
} trig_extra_t;

/* The objects of a process-layer operation, filled by its caller. A VOB handle with a dbid
 * names an object by its selector (name@VOB mount path); a non-empty text (a ready-made
 * selector) is used instead of the pair. Lists are count, VOBs and dbids of their members. */
typedef struct trig_pfl_info {
    vob_vob_h_t act_vob; tbs_dbid_t act; const char *act_sel;                 /* ACTIVITY */
    vob_vob_h_t to_act_vob; tbs_dbid_t to_act; const char *to_act_sel;        /* TO_ACTIVITY */
    vob_vob_h_t ver_vob; tbs_dbid_t ver;                                      /* PN, ID_STR, XPN */
    int32_t dlvr_count; const vob_vob_h_t *dlvr_vobs; const tbs_dbid_t *dlvr_acts; /* DLVR_ACTS */
    vob_vob_h_t folder_vob; tbs_dbid_t folder; const char *folder_sel;       /* FOLDER */
    vob_vob_h_t to_folder_vob; tbs_dbid_t to_folder; const char *to_folder_sel; /* TO_FOLDER */
    vob_vob_h_t project_vob; tbs_dbid_t project; const char *project_sel;    /* PROJECT */
    vob_vob_h_t stream_vob; tbs_dbid_t stream; const char *stream_sel;       /* STREAM */
    vob_vob_h_t src_stream_vob; tbs_dbid_t src_stream;                       /* SRC_STREAM */
    vob_vob_h_t component_vob; tbs_dbid_t component; const char *component_sel; /* COMPONENT */
    int32_t baseline_count; const vob_vob_h_t *baseline_vobs; const tbs_dbid_t *baselines;
    const char *baselines_sel;                                               /* BASELINES */
    int32_t component_count; const vob_vob_h_t *component_vobs; const tbs_dbid_t *components;
    const char *components_sel;                                              /* COMPONENTS */
    vob_vob_h_t parent_stream_vob; tbs_dbid_t parent_stream;                 /* PARENT_STREAM */
    const char *promotion_level;                                             /* PROMOTION_LEVEL */
    const char *cmi_op;                                                      /* CMI_OP */
} trig_pfl_info_t;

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
    TRIG_MSG_UNKNOWN_ACTION = 4,   /* action kind */
    TRIG_MSG_BAD_MAGIC = 5,        /* magic number */
    TRIG_MSG_CANT_SET_EV = 6,      /* prefix, variable name, error text */
    TRIG_MSG_FIRE_EXEC = 7,        /* command */
    TRIG_MSG_UNKNOWN_OP = 8,       /* operation short name */
    TRIG_MSG_CANT_FETCH = 9,
    TRIG_MSG_FIRING_PRE = 10,      /* trigger type name */
    TRIG_MSG_FIRING_POST = 11,     /* trigger type name */
    TRIG_MSG_DONE = 12,            /* trigger type name */
    TRIG_MSG_CANT_EXPAND = 14,     /* action text */
    TRIG_MSG_LABEL_FAILED = 15,
    TRIG_MSG_CANT_RUN = 16,        /* action text, error text */
    TRIG_MSG_POST_FAILED = 17,     /* trigger type name */
    TRIG_MSG_NO_LABEL_TYPE = 18,   /* type name, action text */
    TRIG_MSG_ATTR_SYNTAX = 19,     /* action text */
    TRIG_MSG_NO_ATTR_TYPE = 20,    /* type name, action text */
    TRIG_MSG_VALUE_SYNTAX = 21,    /* value text */
    TRIG_MSG_ATTR_FAILED = 22,
    TRIG_MSG_VETO = 24,            /* trigger type name, operation word */
    TRIG_MSG_APPLYING_LABEL = 25,  /* type name */
    TRIG_MSG_APPLYING_ATTR = 26,   /* type name, value text */
    TRIG_MSG_APPLYING_STRING = 27, /* type name, string */
    TRIG_MSG_UNKNOWN_MTYPE = 28,   /* meta type */
    TRIG_MSG_HLINK_SYNTAX = 29,    /* action text */
    TRIG_MSG_NO_HLINK_TYPE = 30,   /* type name, action text */
    TRIG_MSG_HLINK_FAILED = 31,
    TRIG_MSG_APPLYING_HLINK = 32,  /* type name */
    TRIG_MSG_OTHER_PLATFORM = 36,  /* trigger type name */
    TRIG_MSG_WEB_INTERACTIVE = 37,
    TRIG_MSG_BAD_OPVEC = 38,       /* mask words 3 to 7 */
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

/* ---- candidates ---- */

/* The trigger types that may fire for op on object (the one whose attached triggers count),
 * read into area: *count candidates with their dbids, records and names. All-element
 * candidates locked obsolete are disabled. A name that cannot be read fails the fetch unless
 * tolerant is set (then it is ""). On failure "Unable to fetch triggers." after the failing
 * layer's message, and its status; nothing is returned. */
tbs_status_t trig_fetch_triggers(int *count, tbs_dbid_t **dbids, vob_vob_h_t vobh, tbs_dbid_t object, vob_op_t op,
                                 stg_area_t area, int tolerant, vob_trtype_info_t **infos, char ***names);
/* The database's candidates for mask on object, in area; below feature level 7 a mask beyond
 * the legacy form is an internal error and 1007. */
tbs_status_t trig_get_trigger_candidates(tbs_dbid_t **dbids, vob_vob_h_t vobh, int *count, tbs_dbid_t object,
                                         const vob_opvec_t *mask, stg_area_t area);
/* Disables every candidate whose excluded users name the caller; the count left of count. */
int trig_filter_nusers(int count, vob_trtype_info_t *infos);
/* 0 for a disabled candidate; 1 when a restriction of kind names value or any object (0); 0
 * when restrictions of kind exist and none matches; without one of kind, 1 unless required. */
int trig_type_match(const vob_trtype_info_t *info, tbs_dbid_t value, vob_mtype_t kind, int required);
/* 1 when the candidate is enabled and has a restriction of kind for any object. */
int trig_type_match_any(const vob_trtype_info_t *info, vob_mtype_t kind);
/* The object's path name in the view of view_tag (obj_to_pname_flags with flags, the snapshot
 * path and its fallback); a null or empty tag: 0, buffer unchanged. */
tbs_status_t trig_obj_to_pname(unsigned flags, const char *view_tag, char *buffer, vob_vob_h_t vobh,
                               tbs_dbid_t object, size_t size);
/* trtype_free_info on each of count records; 0. */
tbs_status_t trig_free_trtype_infos(int count, vob_trtype_info_t **infos);

/* ---- setups ----
 *
 * Every setup stores its session through its last argument, or null when no trigger type
 * applies (status 0). view_tag null: the process's current view, if any; event may be null.
 * A setup fails with the status of its first failing read or export (COMMENT and USER
 * excepted), storing no session. */

/* Creating a type object named name of meta type mtype: operation 123 ("mkpolicy") for a
 * policy (43), 125 ("mkrolemap") for a role map (44), else 5 ("mktype"), for the trigger types
 * of the VOB object restricted to any object of mtype. A parent operation parent_op (not 0)
 * is exported as POP_KIND. */
tbs_status_t trig_mktype_with_pop(vob_vob_h_t vobh, const char *name, vob_mtype_t mtype, const char *view_tag,
                                  const vob_event_info_t *event, vob_op_t parent_op, trig_session_t **list);
tbs_status_t trig_mktype(vob_vob_h_t vobh, const char *name, vob_mtype_t mtype, const char *view_tag,
                         const vob_event_info_t *event, trig_session_t **list);
/* Changing a type object: operation 130 ("modpolicy") for a policy, 131 ("modrolemap") for a
 * role map, else 35 ("modtype"). */
tbs_status_t trig_modtype(vob_vob_h_t vobh, tbs_dbid_t type, const char *view_tag, const vob_event_info_t *event,
                          trig_session_t **list);
/* Removing a type object: operation 124 ("rmpolicy"), 126 ("rmrolemap"), else 6 ("rmtype").
 * With removal set on a trigger type the caller must be the VOB's owner or privileged (else
 * the refusal of map_is_privileged and 1051), and the session ignores its triggers' failures. */
tbs_status_t trig_rmtype(vob_vob_h_t vobh, tbs_dbid_t type, int removal, const char *view_tag,
                         const vob_event_info_t *event, trig_session_t **list);
/* Renaming a type object (operation 7): NEW_TYPE is new_name. */
tbs_status_t trig_rntype(vob_vob_h_t vobh, tbs_dbid_t type, const char *view_tag, const char *new_name,
                         const vob_event_info_t *event, trig_session_t **list);
/* op on a type object: the type trigger types (class 1) restricted to that type or to any of
 * its kind. removal and new_name as trig_rmtype and trig_rntype; extra may be null. */
tbs_status_t trig_modify_type(vob_op_t op, vob_vob_h_t vobh, tbs_dbid_t type, int removal, const char *new_name,
                              const trig_extra_t *extra, const char *view_tag, const vob_event_info_t *event,
                              trig_session_t **list);
/* op on an element, version or branch (meta type mtype): the element trigger types (class 2)
 * of the element whose restrictions accept its element type and branch type. No session for
 * any other object. */
tbs_status_t trig_modify_obj(vob_op_t op, vob_vob_h_t vobh, tbs_dbid_t object, vob_mtype_t mtype,
                             const trig_extra_t *extra, const char *view_tag, const vob_event_info_t *event,
                             trig_session_t **list);
/* op on a process-layer object: the process-layer trigger types (class 3) that
 * trig_pfl_obj_match accepts; PFL_OBJECT is its selector. */
tbs_status_t trig_modify_pfl_obj(vob_op_t op, vob_vob_h_t vobh, tbs_dbid_t object, const trig_extra_t *extra,
                                 const char *view_tag, const vob_event_info_t *event, trig_session_t **list);
/* op on any object, by its meta type: trig_modify_type, trig_modify_pfl_obj or
 * trig_modify_obj. 1001 when the meta type cannot be read. */
tbs_status_t trig_obj(trig_session_t **list, tbs_dbid_t object, vob_vob_h_t vobh, vob_op_t op,
                      const trig_extra_t *extra, const char *view_tag, const vob_event_info_t *event);

/* Changing the master of an object to the replica named replica (operation 49): FREPLICA is
 * the current master's name, TREPLICA replica; with default_master on a branch (giving it
 * back to its type's mastership) FREPLICA is replica and TREPLICA the branch type's master.
 * 1084 for a name longer than 255 characters. */
tbs_status_t trig_chmaster(vob_vob_h_t vobh, tbs_dbid_t object, const char *replica, int default_master,
                           const char *view_tag, const vob_event_info_t *event, trig_session_t **list);
/* A request for mastership (operation 111) with TREPLICA and FREPLICA as given; 1084 for a
 * text longer than 255 characters. */
tbs_status_t trig_reqmaster(vob_vob_h_t vobh, tbs_dbid_t object, const char *to_replica, const char *from_replica,
                            const char *view_tag, const vob_event_info_t *event, trig_session_t **list);
/* A change of protection (operation 30): CHOWN, CHGRP and CHMOD the texts given, empty for a
 * null one; 1084 for a text longer than 255 characters. */
tbs_status_t trig_protect(vob_vob_h_t vobh, tbs_dbid_t object, const char *owner, const char *group,
                          const char *mode, const char *view_tag, const vob_event_info_t *event,
                          trig_session_t **list);
/* A change of an event's comment (44), a lock (8), an unlock (9). */
tbs_status_t trig_chevent(vob_vob_h_t vobh, tbs_dbid_t object, const char *view_tag, const vob_event_info_t *event,
                          trig_session_t **list);
tbs_status_t trig_lock(vob_vob_h_t vobh, tbs_dbid_t object, const char *view_tag, const vob_event_info_t *event,
                       trig_session_t **list);
tbs_status_t trig_unlock(vob_vob_h_t vobh, tbs_dbid_t object, const char *view_tag, const vob_event_info_t *event,
                         trig_session_t **list);
/* Setting the role map rolemap on object (operation 127): for a policy or role map the type
 * trigger types naming it or any of its kind, else the element trigger types; ID_STR is the
 * object's name (policy, role map) or pathname in view_tag (empty without one), ROLEMAP the
 * role map's name. */
tbs_status_t trig_setrolemap(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t rolemap, const char *view_tag,
                             const vob_event_info_t *event, trig_session_t **list);

/* Checkout (10), checkin (13) and uncheckout (27) of element on branch, for the trigger types
 * of the element accepting its type and the branch's type. pname (required) is the element's
 * path name, exported made absolute as PN (with "\." for the VOB's root directory); ID_STR is
 * the version's id (checkout: version, or the branch's latest for 0; uncheckout: the latest;
 * checkin: the branch path name, "\" and the number the new version gets). ACTIVITY when both
 * activity_vobh and activity are given; a pending series is exported and consumed. A parent
 * operation parent_op (not 0) is exported as POP_KIND; the sessions keep no saved list.
 * checkout: RESERVED from reserved, OUT_PN when out_pname is given. checkin: CI_FPN when
 * data_pname is given, RESERVED from the element's checkout in the view view_uuid ("0" without
 * one); trig_checkin_atomic_post (post set in trig_checkin_pvt) numbers the version already
 * made (the branch's next number less one). */
tbs_status_t trig_checkout(vob_vob_h_t vobh, const char *pname, const char *out_pname, int reserved,
                           tbs_dbid_t element, tbs_dbid_t branch, tbs_dbid_t version, vob_vob_h_t activity_vobh,
                           tbs_dbid_t activity, const char *view_tag, const vob_event_info_t *event,
                           vob_op_t parent_op, trig_session_t **list);
tbs_status_t trig_checkin(vob_vob_h_t vobh, const char *pname, const char *data_pname, tbs_dbid_t element,
                          tbs_dbid_t branch, vob_vob_h_t activity_vobh, tbs_dbid_t activity, const char *view_tag,
                          const tbs_uuid_t *view_uuid, const vob_event_info_t *event, vob_op_t parent_op,
                          trig_session_t **list);
tbs_status_t trig_checkin_atomic_post(vob_vob_h_t vobh, const char *pname, const char *data_pname,
                                      tbs_dbid_t element, tbs_dbid_t branch, vob_vob_h_t activity_vobh,
                                      tbs_dbid_t activity, const char *view_tag, const tbs_uuid_t *view_uuid,
                                      const vob_event_info_t *event, vob_op_t parent_op, trig_session_t **list);
tbs_status_t trig_checkin_pvt(vob_vob_h_t vobh, const char *pname, const char *data_pname, tbs_dbid_t element,
                              tbs_dbid_t branch, vob_vob_h_t activity_vobh, tbs_dbid_t activity,
                              const char *view_tag, const tbs_uuid_t *view_uuid, const vob_event_info_t *event,
                              vob_op_t parent_op, int post, trig_session_t **list);
tbs_status_t trig_uncheckout(vob_vob_h_t vobh, const char *pname, tbs_dbid_t element, tbs_dbid_t branch,
                             vob_vob_h_t activity_vobh, tbs_dbid_t activity, const char *view_tag,
                             const vob_event_info_t *event, vob_op_t parent_op, trig_session_t **list);
/* The number the next version on branch gets (database procedure 37, read transaction of
 * vobh). 1072 for a null branch; while failure tracing of "trigger" is on, an object that is
 * no branch is an internal error and 1001. */
tbs_status_t trig_branch_get_next_ver_num(tbs_dbid_t branch, vob_vob_h_t vobh, vob_ver_num_t *number);

/* Creating the entry name in the directory version directory: an element of eltype (11), for
 * the directory's trigger types accepting eltype; a symbolic link to text (33), for all of
 * them. PN and XPN are the directory's path, "\" and name; ELTYPE and MTYPE (the meta type
 * elements of eltype get), or MTYPE "symbolic link" and SLNKTXT. With parent_op (not 0):
 * POP_KIND and the saved list POP_KIND, OP_KIND, ELTYPE, PN, XPN. 1072 for a null name or
 * text. */
tbs_status_t trig_mkelem_only(vob_vob_h_t vobh, tbs_dbid_t directory, const char *name, tbs_dbid_t eltype,
                              const char *view_tag, const vob_event_info_t *event, vob_op_t parent_op,
                              trig_session_t **list);
tbs_status_t trig_mkslink_only(vob_vob_h_t vobh, tbs_dbid_t directory, const char *name, const char *text,
                               const char *view_tag, const vob_event_info_t *event, vob_op_t parent_op,
                               trig_session_t **list);
/* The creation setup (parent operation mkelem or mkslink) joined with trig_lnname of the new
 * entry: *list is the add-name session with the creation's as next, or whichever applies. A
 * failing add-name setup ends the creation's session and stores none. */
tbs_status_t trig_mkelem(vob_vob_h_t vobh, tbs_dbid_t directory, const char *name, tbs_dbid_t eltype,
                         const char *view_tag, const vob_event_info_t *event, trig_session_t **list);
tbs_status_t trig_mkslink(vob_vob_h_t vobh, tbs_dbid_t directory, const char *name, const char *text,
                          const char *view_tag, const vob_event_info_t *event, trig_session_t **list);
/* Removing an element, or with slink set a symbolic link (14): an element's trigger types
 * accepting its type, ELTYPE and MTYPE; for a link only trigger types without restrictions,
 * MTYPE "symbolic link" and SLNKTXT (left out when the text cannot be read). XPN is the
 * object's path, PN the same stripped. */
tbs_status_t trig_rmelem(vob_vob_h_t vobh, tbs_dbid_t object, int slink, const char *view_tag,
                         const vob_event_info_t *event, trig_session_t **list);
/* Creating a branch of brtype on element (12), from version (0: none, then no ID_STR). */
tbs_status_t trig_mkbranch(vob_vob_h_t vobh, tbs_dbid_t element, tbs_dbid_t version, tbs_dbid_t brtype,
                           const char *view_tag, const vob_event_info_t *event, trig_session_t **list);
/* Removing branch (15): ID_STR its path name. */
tbs_status_t trig_rmbranch(vob_vob_h_t vobh, tbs_dbid_t branch, const char *view_tag,
                           const vob_event_info_t *event, trig_session_t **list);
/* Reserving (37) or unreserving (41) the checkout of branch by the view (view_host, view_path,
 * view_uuid): ID_STR the version it was checked out from. A branch not checked out to the view:
 * the element layer's error naming the view, 1001, no session. */
tbs_status_t trig_reserve(vob_vob_h_t vobh, tbs_dbid_t branch, const char *view_tag, const char *view_host,
                          const char *view_path, const tbs_uuid_t *view_uuid, const vob_event_info_t *event,
                          trig_session_t **list);
tbs_status_t trig_unreserve(vob_vob_h_t vobh, tbs_dbid_t branch, const char *view_tag, const char *view_host,
                            const char *view_path, const tbs_uuid_t *view_uuid, const vob_event_info_t *event,
                            trig_session_t **list);

/* Removing count (1 or more, else 1072) versions of element (16): the restrictions take the
 * branch of the first; ID_STR the versions' ids joined by blanks, XPN only for one version. */
tbs_status_t trig_rmversion(vob_vob_h_t vobh, tbs_dbid_t element, const tbs_dbid_t *versions, int count,
                            const char *view_tag, const vob_event_info_t *event, trig_session_t **list);
/* Removing (17) or adding (32) the entry name of directory version directory, naming object
 * (0: not known), for the trigger types of the directory's element accepting its element and
 * branch types. PN and XPN: the directory's path, "\" and name, unstripped. trig_lnname also
 * exports PN2 (the object's path, else PN, stripped). With parent_op (not 0): POP_KIND and the
 * saved list POP_KIND, OP_KIND, ELTYPE, BRTYPE, PN, XPN, kept by trig_rmname always and by
 * trig_lnname in front of an earlier session. trig_lnname with an earlier session (the list
 * it joins, becoming its next) leaves that setup's variables exported; without one it starts
 * afresh. */
tbs_status_t trig_rmname(vob_vob_h_t vobh, tbs_dbid_t directory, const char *name, tbs_dbid_t object,
                         const char *view_tag, const vob_event_info_t *event, vob_op_t parent_op,
                         trig_session_t **list);
tbs_status_t trig_lnname(vob_vob_h_t vobh, tbs_dbid_t directory, const char *name, tbs_dbid_t object,
                         const char *view_tag, const vob_event_info_t *event, trig_session_t *earlier,
                         vob_op_t parent_op, trig_session_t **list);
/* Moving object from source_name in source to destination_name in destination: trig_rmname
 * (parent lnname) then trig_lnname (parent rmname) joined; the add-name triggers fire first.
 * The path arguments are not read. A failing add-name setup ends the removal's session, stores
 * no list and returns its status. */
tbs_status_t trig_move(vob_vob_h_t vobh, tbs_dbid_t source, const char *source_name, tbs_dbid_t destination,
                       const char *destination_name, tbs_dbid_t object, const char *source_pname,
                       const char *destination_pname, const char *source_view_tag,
                       const char *destination_view_tag, const vob_event_info_t *event, trig_session_t **list);
/* Changing the type of element or branch to new_type (18): NEW_TYPE its name, MTYPE "element
 * type" or "branch type". An element's change checks no branch type. */
tbs_status_t trig_elem_chtype(vob_vob_h_t vobh, tbs_dbid_t element, tbs_dbid_t new_type, const char *view_tag,
                              const vob_event_info_t *event, trig_session_t **list);
tbs_status_t trig_branch_chtype(vob_vob_h_t vobh, tbs_dbid_t branch, tbs_dbid_t new_type, const char *view_tag,
                                const vob_event_info_t *event, trig_session_t **list);

/* Applying a label of lbtype to version (19; replace is the caller's flag, exported as
 * REPLACE) or removing it (23): the trigger types of the version's element accepting its
 * element type, branch type and lbtype. ELTYPE, BRTYPE, LBTYPE, MTYPE, PN, ID_STR and XPN; the
 * session saves PN, XPN, ID_STR, ELTYPE and BRTYPE, so that the sessions of a batch set up
 * before any is fired each put back their own version's. */
tbs_status_t trig_mklabel(vob_vob_h_t vobh, tbs_dbid_t version, tbs_dbid_t lbtype, int replace,
                          const char *view_tag, const vob_event_info_t *event, trig_session_t **list);
tbs_status_t trig_rmlabel(vob_vob_h_t vobh, tbs_dbid_t version, tbs_dbid_t lbtype, const char *view_tag,
                          const vob_event_info_t *event, trig_session_t **list);
/* Applying an attribute of attype with value to object (20; VTYPE, VAL and REPLACE; 1072 for
 * a null value, 1001 when the value type has no word) or removing it (24). An element, version
 * or branch takes the element trigger types (class 2) of its element accepting its element
 * type, its branch type (none: only those naming no branch type, or any) and attype, with
 * ELTYPE, BRTYPE, ATTYPE, MTYPE "attribute type", ID_STR, XPN and PN; any other object the type
 * trigger types (class 1) naming it or any object of its meta type, with MOD_TYPE
 * ("keyword:name"), ATTYPE and MTYPE its selector keyword. */
tbs_status_t trig_mkattr(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t attype, const vob_value_t *value,
                         int replace, const char *view_tag, const vob_event_info_t *event, trig_session_t **list);
tbs_status_t trig_rmattr(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t attype, const char *view_tag,
                         const vob_event_info_t *event, trig_session_t **list);
/* Making a hyperlink (21) between object of vobh (type hltype there, its end's text or null)
 * and other of other_vobh (null: vobh; other 0: none; other_hltype, other_text likewise).
 * to_first: object is the to-end. view_tag and other_view_tag give each end's path names,
 * op_view_tag the operation's view (null: the current view). Each end consults its own trigger
 * types in its own VOB: element trigger types of its element accepting its element, branch and
 * hyperlink type, or type trigger types naming it. HLTYPE, FVOB_PN, TVOB_PN, FXPN, TXPN, FTYPE,
 * TTYPE, FTEXT and TTEXT describe the hyperlink; VOB_PN, ELTYPE, BRTYPE, PN, ID_STR, XPN, MTYPE,
 * MOD_TYPE and IS_FROM the end. Unless one_way, when both ends have trigger types the list
 * holds the second end's session in front of the first's, in one area, each saving its own
 * end's variables; otherwise the first end's session alone, or none. */
tbs_status_t trig_mkhlink(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t hltype, const char *text,
                          vob_vob_h_t other_vobh, tbs_dbid_t other, tbs_dbid_t other_hltype, const char *other_text,
                          int to_first, int one_way, const char *view_tag, const char *other_view_tag,
                          const char *op_view_tag, const vob_event_info_t *event, trig_session_t **list);
/* Removing hlink (25) as trig_mkhlink with the ends read from its record: the end in vobh
 * first, every path in the operation's view, a hyperlink without the far arrow one-way. An
 * end in a VOB that cannot be reached has no session and its VOB's path (FVOB_PN or TVOB_PN)
 * is exported empty. */
tbs_status_t trig_rmhlink(vob_vob_h_t vobh, tbs_dbid_t hlink, const char *view_tag, const vob_event_info_t *event,
                          trig_session_t **list);
/* Attaching trtype to object (22) or removing it (26), on its attached list (attached not 0)
 * or a directory's inheritance list: the trigger types of the object accepting its type and
 * trtype. ELTYPE (the object's type), TRTYPE, MTYPE, XPN, PN and ATTACH ("1" or "0"). */
tbs_status_t trig_mktrigger(vob_vob_h_t vobh, tbs_dbid_t object, int attached, tbs_dbid_t trtype,
                            const char *view_tag, const vob_event_info_t *event, trig_session_t **list);
tbs_status_t trig_rmtrigger(vob_vob_h_t vobh, tbs_dbid_t object, int attached, tbs_dbid_t trtype,
                            const char *view_tag, const vob_event_info_t *event, trig_session_t **list);

/* The object's selector, name@VOB mount path, into buffer; an empty text and 0 for a null
 * handle or object; 1084 when it does not fit size. */
tbs_status_t trig_obj_to_selector(vob_vob_h_t vobh, char *buffer, tbs_dbid_t object, size_t size);
/* 1 when a restriction of the enabled candidate accepts the process-layer object of selector
 * kind kind (by itself, by its kind through well-known objects 34, 55, 56, 57, 61, or a
 * baseline), else 0. */
int trig_pfl_obj_match(int kind, vob_vob_h_t vobh, const vob_trtype_info_t *info, tbs_dbid_t object,
                       int feature_level);
/* 0 when the candidate is disabled or names projects, streams or components but not the
 * given one; else 1. */
int trig_pfl_type_match(const vob_trtype_info_t *info, vob_vob_h_t vobh, tbs_dbid_t project, tbs_dbid_t stream,
                        tbs_dbid_t component, int feature_level);
/* A process-layer operation op on object, with the objects of info exported (ACTIVITY to
 * PROMOTION_LEVEL, CMI_OP, and the version's PN, ID_STR and XPN) and saved in the session, so
 * that firing puts them back. DLVR_ACTS longer than 8191 characters is replaced by a note. */
tbs_status_t trig_pfl_trig_setup(vob_vob_h_t vobh, tbs_dbid_t object, vob_op_t op, vob_op_t parent_op,
                                 const trig_pfl_info_t *info, const char *view_tag, const vob_event_info_t *event,
                                 trig_session_t **list);
/* Appends to the saved assignments of the head session of *list the values info gives now,
 * and the current PN, ID_STR and XPN. 1001 when an assignment cannot be built; 1072 for a
 * null argument or an empty list. */
tbs_status_t trig_pfl_reset_evs(const trig_pfl_info_t *info, trig_session_t **list);

/* ---- firing ---- */

/* Runs the programs of the pre-operation candidates of every session of *list, head first.
 * A program exiting non-zero vetoes (TRIG_MSG_VETO, a warning) and 1001; so does a trigger
 * type with only other-platform programs. Inside a transaction of vobh, with a session
 * without its magic, or for a null list address: an internal error and 1001 (1072), nothing
 * run. HELVANE_TRACE_TRIGGERS (read once: set and not starting with '0') traces every trigger
 * type fired. An empty list: 0. */
tbs_status_t trig_fire_pre_triggers(vob_vob_h_t vobh, trig_session_t **list);
/* Runs every action of the post-operation candidates with object (0: none), whose meta type
 * is read first. Failures never stop later actions; the result is the last failure's status
 * (1001 for a program exiting non-zero). */
tbs_status_t trig_fire_post_triggers(vob_vob_h_t vobh, trig_session_t **list, tbs_dbid_t object);
/* The same with the object's meta type given. */
tbs_status_t trig_fire_post_triggers_ext(vob_vob_h_t vobh, trig_session_t **list, tbs_dbid_t object,
                                         vob_mtype_t mtype);
/* The same with the meta type read through the object's own handle. */
tbs_status_t trig_fire_post_triggers_pfl(vob_vob_h_t vobh, trig_session_t **list, tbs_dbid_t object,
                                         vob_vob_h_t object_vobh);
/* Deletes each distinct area of the list once and nulls *list; a head with saved
 * assignments first exports every variable set for it empty. A head without its magic: an
 * internal error, 1001, *list unchanged. An empty list: 0. */
tbs_status_t trig_end_session(trig_session_t **list);

/* Marks the next checkout, checkin or uncheckout as part of a series; begin starts a new
 * series identifier. 0. */
tbs_status_t trig_set_series_next_op(int begin, int end);
/* The same with the identifier as text (TBS_ID_STR_SIZE bytes): when beginning the new one is
 * written there, else the series goes on with the identifier parsed from it (its status). */
tbs_status_t trig_set_series_next_op_cached(int begin, int end, char *id_text);
/* ---- actions ---- */

/* The listener handed to the runner while a trigger program runs: with a routine, 1001 when
 * one is set, else it is stored with the period raised to 100 (ms); null clears it. */
tbs_status_t trig_action_listener_set(sysutl_listener_fn_t routine, void *argument, unsigned int period);
/* Runs one command (sysutl_system_redirect, with the listener when set) after flushing the
 * caches of every VOB handle; its exit status in *exit_status. 1001 after "unable to run"
 * when it could not start. */
tbs_status_t trig_action_exec(const char *command, int *exit_status);
/* One action after (trkind 2) or before (1) the operation: 1 runs a program (both flags), 5
 * ("Unix only") runs one (ran flag only), 6 ("Windows only") is the other platform's: not run
 * (program flag only, status 0); 0 does nothing; 2, 3 and 4 are the built-in label, attribute
 * and hyperlink actions (nothing before the operation; after it their status); above 6 an
 * internal error and 1001. */
tbs_status_t trig_handle_action(const char *view_tag, stg_area_t area, const vob_trtype_action_t *action,
                                vob_vob_h_t vobh, uint32_t trkind, tbs_dbid_t object, vob_mtype_t mtype, int print,
                                const vob_event_info_t *event, int *ran, int *program_action, int *exit_status);

/* The built-in actions after an operation on object (of meta type mtype) in vobh. The stored
 * text is split first and each part then expanded (strutl_expand_evs), so that a variable's
 * value never changes which type, direction or object is named. With print set the applied
 * label, attribute or hyperlink is announced. With a view tag the view's caches are refreshed
 * for what changed (a version's or branch's element). An object of a kind the action does not
 * apply to: 0, nothing done. Failures print the reason, then the action's failure text:
 * 1001 for a text that cannot be expanded or split, 1002 for a type that does not exist in
 * vobh, else the failing write's status. The operation itself stays committed. */
/* "make label": the label type named by the text applied to a version (meta types 3, 6, 8),
 * moved from another version of its element (ver_add_label with replace). */
tbs_status_t trig_action_mklabel(const vob_event_info_t *event, stg_area_t area, vob_vob_h_t vobh, const char *text,
                                 tbs_dbid_t object, vob_mtype_t mtype, int print, const char *view_tag);
/* "make attribute": "name=value", the value read as the attribute type's value type, applied
 * with replace and logged (obj_add_attr); meta types 1 to 3, 5 to 18, 20, 24, 27 to 44. */
tbs_status_t trig_action_mkattr(const vob_event_info_t *event, stg_area_t area, vob_mtype_t mtype, vob_vob_h_t vobh,
                                const char *text, tbs_dbid_t object, int print, const char *view_tag);
/* "make hyperlink": "type,to=path" makes a hyperlink from object to the object at path,
 * "type,from=path" the reverse; an empty path leaves the other end out. Meta types 1 to 3,
 * 5 to 9, 11 to 18, 20, 24, 25, 27 to 44. */
tbs_status_t trig_action_mkhlink(const char *text, const vob_event_info_t *event, vob_vob_h_t vobh, tbs_dbid_t object,
                                 vob_mtype_t mtype, int print, stg_area_t area, const char *view_tag);

/* ---- public entry points for outside tools ---- */

tbs_status_t vob_fk_trig_reqmaster(vob_vob_h_t vobh, tbs_dbid_t object, const char *to_replica,
                                   const char *from_replica, const char *view_tag, const vob_event_info_t *event,
                                   trig_session_t **list);
tbs_status_t vob_fk_trig_fire_pre_triggers(vob_vob_h_t vobh, trig_session_t **list);
tbs_status_t vob_fk_trig_fire_post_triggers(vob_vob_h_t vobh, trig_session_t **list, tbs_dbid_t object);
tbs_status_t vob_fk_trig_end_session(trig_session_t **list);
tbs_status_t vob_pfl_trig_setup(vob_vob_h_t vobh, tbs_dbid_t object, vob_op_t op, vob_op_t parent_op,
                                const trig_pfl_info_t *info, const char *view_tag, const vob_event_info_t *event,
                                trig_session_t **list);
tbs_status_t vob_pfl_trig_reset_evs(const trig_pfl_info_t *info, trig_session_t **list);
tbs_status_t vob_pfl_trig_fire_pre_triggers(vob_vob_h_t vobh, trig_session_t **list);
tbs_status_t vob_pfl_trig_fire_post_triggers(vob_vob_h_t vobh, trig_session_t **list, tbs_dbid_t object,
                                             vob_vob_h_t object_vobh);
tbs_status_t vob_pfl_trig_cleanup(trig_session_t **list);
tbs_status_t vob_cb_trig_action_listener_set(sysutl_listener_fn_t routine, void *argument, unsigned int period);

#ifdef __cplusplus
}
#endif

#endif
