/* The process engine: a session per guarded write of the process model, describing the
 * operation, the objects it touches and the values it sets. Below feature level 7 only, and
 * never while replaying: otherwise no session is opened and every call is a no-op (0). */
#ifndef VOBSTORLIB_PROCENG_H
#define VOBSTORLIB_PROCENG_H

#include <stddef.h>
#include <stdint.h>

#include "kssvclib/imsg.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "tbssvclib/vob_records.h"
#include "vobstorlib/map.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct proceng_sess proceng_sess_t;

/* Kind bits of an activity in a session's per-VOB record. */
enum {
    PROCENG_ACT_OPERATED = 0x1,
    PROCENG_ACT_WORK = 0x2,
    PROCENG_ACT_CHECKPOINT = 0x10,
    PROCENG_ACT_NEW_PARENT = 0x20,
    PROCENG_ACT_OLD_PARENT = 0x40,
    PROCENG_ACT_GUARD = 0x80
};

enum { PROCENG_WKVAR_COUNT = 57, PROCENG_MSG_COUNT = 53 };

/* The work-variable names, by variable index. */
extern const char *const proceng_wkvar_namtab[PROCENG_WKVAR_COUNT];
/* Nesting level of process actions; this library never changes it. */
extern int proceng_nesting_level;

/* Opens a session for an operation of kind on object (null when it creates it) of mtype;
 * *session stays null when none is needed. */
tbs_status_t proceng_init_sess(vob_vob_h_t vobh, int kind, vob_mtype_t mtype, tbs_dbid_t object, const char *view_tag,
                               const vob_event_info_t *event, proceng_sess_t **session);
/* Frees the session and sets *session to null, whatever the result. */
tbs_status_t proceng_term_sess(proceng_sess_t **session);
tbs_status_t proceng_set_type(proceng_sess_t *session, vob_mtype_t type_mtype, tbs_dbid_t type);
tbs_status_t proceng_set_elem_bra_ver(proceng_sess_t *session, vob_mtype_t elem_mtype, tbs_dbid_t element,
                                      int pool_flag, tbs_dbid_t branch, vob_mtype_t ver_mtype, tbs_dbid_t version);
tbs_status_t proceng_add_mtype_item_sel(proceng_sess_t *session, vob_mtype_t mtype, tbs_dbid_t object);
tbs_status_t proceng_add_mod_act(proceng_sess_t *session, vob_vob_h_t vobh, tbs_dbid_t activity, unsigned bits);
tbs_status_t proceng_set_wkvar(proceng_sess_t *session, int index, const char *value);
/* Records an item selector (kind, meta type or sub-kind, text) and the work variable it implies. */
tbs_status_t proceng_add_item_sel(proceng_sess_t *session, uint32_t kind, vob_mtype_t mtype, const char *text);
/* The guard search, then the branch check; 1001 on a refusal (0 when the caller may override
 * and "no_abort_op" is set). */
tbs_status_t proceng_preop(proceng_sess_t *session);
/* The guard search only. */
tbs_status_t proceng_preop_first(proceng_sess_t *session);
/* The first session's activities carried over, then the guard search without the VOB part. */
tbs_status_t proceng_preop_repeat(proceng_sess_t *first, proceng_sess_t *session);
/* Records the created object's name ("obj") and selector ("objsel"). */
tbs_status_t proceng_add_postop_obj(proceng_sess_t *session, vob_mtype_t mtype, tbs_dbid_t object);
tbs_status_t proceng_postop(proceng_sess_t *session);
/* The object's selector as the engine shows it; "" for a file-system object without a view. */
tbs_status_t proceng_get_objsel(vob_vob_h_t vobh, tbs_dbid_t object, const char *view_tag, size_t size,
                                char *buffer);

const imsg_msg_table_t *_proceng_vob_msg_table_adr(void);

#ifdef __cplusplus
}
#endif

#endif
