/* Config records and derived objects written after a build. */
#ifndef CM_BLDR_VOB_H
#define CM_BLDR_VOB_H

#include "kssvclib/imsg.h"
#include "kssvclib/stg.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "tbssvclib/tbs_cr.h"
#include "vobstorlib/map.h"

/* Slots of the "cm/bldr_vob" catalog. */
enum { BLDR_VOB_MSG_COUNT = 46 };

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
