/* Config records and derived objects written after a build. */
#ifndef CM_BLDR_VOB_H
#define CM_BLDR_VOB_H

#include "kssvclib/imsg.h"
#include "kssvclib/list.h"
#include "kssvclib/stg.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "tbssvclib/tbs_cr.h"
#include "vobstorlib/map.h"

/* Slots of the "cm/bldr_vob" catalog. */
enum {
    BLDR_VOB_MSG_SAME_DO = 10,
    BLDR_VOB_MSG_CR_USED = 28,          /* name */
    BLDR_VOB_MSG_CR_USED_NONAME = 29,
    BLDR_VOB_MSG_CR_NOT_EXACT = 30,     /* name */
    BLDR_VOB_MSG_CR_NOT_EXACT_NONAME = 31,
    BLDR_VOB_MSG_SLEEPY_WAIT = 32,
    BLDR_VOB_MSG_SLEEPY_WAIT_DONE = 33,
    BLDR_VOB_MSG_SLEEPY_WAIT_TIMED_OUT = 34,
    BLDR_VOB_MSG_COUNT = 46
};

#ifdef __cplusplus
extern "C" {
#endif

const imsg_msg_table_t *_bldr_vob_cm_msg_table_adr(void);

/* A derived object of a record: its object, its pathname in the view, and flag 1 for one to
 * be made shareable, 0 for one that is missing and only reported. */
typedef struct bldr_vob_do_desc {
    cr_obj_t *obj;
    char *pname;
    int flag;
} bldr_vob_do_desc_t;

/* A descriptor in area, the pathname copied there; null when it cannot be allocated. */
bldr_vob_do_desc_t *bldr_vob_new_do_desc(stg_area_t area, cr_obj_t *obj, const char *pname, int flag);

/* Groups descs (a list of count bldr_vob_do_desc_t pointers) by derived object: descriptors
 * whose objects have the same version identifier share one group, the first one met standing
 * for it. *groups receives a list of groups, each a list of descriptors, in the order their
 * first descriptors were met; free it with bldr_vob_free_do_group_list. 0; 1001 after an error
 * message when a list cannot be created (nothing is returned then). */
tbs_status_t bldr_vob_get_do_group_list(stg_area_t area, list_t *descs, int count, list_t **groups, int *group_count);
/* Frees a group list and its groups (not the descriptors); null does nothing. */
void bldr_vob_free_do_group_list(list_t *groups);

/* In a list of VOB indexes ended by -1: the position after index when it is listed; else
 * index is appended (a new -1 after it) and its position returned. The list must have room. */
int bldr_vob_require_vob_index_in_array(int *list, int index);

/* vob_cr_copy_cr; a destination locked against writes (1020) is waited for once and the copy
 * made again, unless "HVANE_BLD_NOWAIT" is set ("HVANE_BLD_WAIT_NUSERS": wait only for a lock
 * that excludes the caller). */
tbs_status_t bldr_vob_cr_copy_cr_checklock(vob_vob_h_t source, tbs_dbid_t cr, vob_vob_h_t dest, tbs_dbid_t *new_cr);

#ifdef __cplusplus
}
#endif

#endif
