/* Trigger types: the information record of a trigger type. */
#ifndef VOBSTORLIB_TRTYPE_H
#define VOBSTORLIB_TRTYPE_H

#include "kssvclib/imsg.h"
#include "kssvclib/stg.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "tbssvclib/vob_records.h"
#include "vobstorlib/map.h"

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

#ifdef __cplusplus
}
#endif

#endif
