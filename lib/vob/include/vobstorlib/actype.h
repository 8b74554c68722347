/* Activity types: the information record of a type (its naming rule and template, the
 * sequence number of generated names and its process definition).
 * Each read runs in a read transaction level of its own, nested in any transaction the
 * caller holds. */
#ifndef VOBSTORLIB_ACTYPE_H
#define VOBSTORLIB_ACTYPE_H

#include "kssvclib/stg.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "tbssvclib/vob_records.h"
#include "vobstorlib/map.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The record of the activity type (meta type 27; another one is refused only while failure
 * tracing of "vob/actype" is on, 1001). With area 1 (STG_AREA_HEAP) the texts belong to the
 * record as the database gave it: release it with actype_free_info. With another area the
 * texts are copied into that area and nothing is to be released (1062 when they do not fit).
 * 1072 for a null handle, type or record, or area 0; the database's status when it has no record
 * of the type (1005). */
tbs_status_t actype_get_info(vob_vob_h_t vobh, tbs_dbid_t type, stg_area_t area, vob_actype_info_t *info);
/* Releases the texts of a record read with area 1. 1072 for a null handle or record. */
tbs_status_t actype_free_info(vob_vob_h_t vobh, vob_actype_info_t *info);

#ifdef __cplusplus
}
#endif

#endif
