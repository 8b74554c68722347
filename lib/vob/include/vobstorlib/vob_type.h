/* The VOB library's public reads of type objects.
 *
 * Each call traces "<name> called" at level 3 under "vob" and runs the inner read of
 * vobstorlib/type.h or vobstorlib/actype.h with the same arguments inside a cleanup frame, then checks the VOB's
 * session: a transaction left open outside a user transaction is aborted and the call
 * returns 1001; otherwise it returns the read's status. A failure raised inside aborts the
 * open transaction and is raised on to the caller's frame. */
#ifndef VOBSTORLIB_VOB_TYPE_H
#define VOBSTORLIB_VOB_TYPE_H

#include "tbs_ids.h"
#include "tbs_status.h"
#include "kssvclib/stg.h"
#include "tbssvclib/vob_records.h"
#include "vobstorlib/map.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The type's globalness: TYPE_ORDINARY, TYPE_GLOBAL or TYPE_LOCAL_COPY (type_get_globalness). */
tbs_status_t vob_type_get_globalness(vob_vob_h_t vobh, tbs_dbid_t type, int *globalness);
/* The global definition of a local copy of a global type: the administrative VOB's handle and
 * the definition's dbid, both null for any other type; 1002 when the definition cannot be
 * found (type_find_gtype). */
tbs_status_t vob_type_find_gtype(vob_vob_h_t vobh, tbs_dbid_t type, vob_vob_h_t *global_vobh, tbs_dbid_t *global_type);
/* The record of an activity type (actype_get_info); with area 1 release it with
 * vob_actype_free_info (actype_free_info). */
tbs_status_t vob_actype_get_info(vob_vob_h_t vobh, tbs_dbid_t type, stg_area_t area, vob_actype_info_t *info);
tbs_status_t vob_actype_free_info(vob_vob_h_t vobh, vob_actype_info_t *info);

#ifdef __cplusplus
}
#endif

#endif
