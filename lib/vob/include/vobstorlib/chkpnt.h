/* Checkpoints of activities: the record of a checkpoint. */
#ifndef VOBSTORLIB_CHKPNT_H
#define VOBSTORLIB_CHKPNT_H

#include "kssvclib/stg.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "tbssvclib/vob_records.h"
#include "vobstorlib/map.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The checkpoint's record into *info: in area 1 as received (released with chkpnt_free_info),
 * in another area with its texts copied there. A null area with a record is 1072. */
tbs_status_t chkpnt_get_info(vob_vob_h_t vobh, tbs_dbid_t checkpoint, stg_area_t area, vob_checkpoint_info_t *info);
/* Releases an area-1 record of chkpnt_get_info. */
tbs_status_t chkpnt_free_info(vob_vob_h_t vobh, vob_checkpoint_info_t *info);

/* The public calls around them. */
tbs_status_t vob_chkpnt_get_info(vob_vob_h_t vobh, tbs_dbid_t checkpoint, stg_area_t area,
                                 vob_checkpoint_info_t *info);
tbs_status_t vob_chkpnt_free_info(vob_vob_h_t vobh, vob_checkpoint_info_t *info);

#ifdef __cplusplus
}
#endif

#endif
