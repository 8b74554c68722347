/* Public reads of the change sets of change-set activities (meta type 38, project VOBs from
 * feature level 7) in terms of versions. The change set and its entries are those of
 * vobstorlib/pfl_activity.h; an entry's dbid is the handle in the activity's VOB of the change
 * hyperlink (well-known hyperlink type 25, from the activity to the version).
 *
 * Each call traces its name under "vob" and runs inside the library's call barrier. Each
 * refuses a VOB that is not a project VOB with the "vob" catalog's message 89 naming the call,
 * and 1001; the contracts are those of the calls of the same shape in vobstorlib/act_cset.h,
 * the unavailable-version warning being the "vob/activity" catalog's text 9. */
#ifndef VOBSTORLIB_VOB_PFL_ACTIVITY_CSET_H
#define VOBSTORLIB_VOB_PFL_ACTIVITY_CSET_H

#include <stdint.h>

#include "kssvclib/stg.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "tbssvclib/vob_records.h"
#include "vobstorlib/map.h"

#ifdef __cplusplus
extern "C" {
#endif

tbs_status_t vob_pfl_activity_cset_in_range(vob_vob_h_t vobh, tbs_dbid_t activity, u_int from, u_int to,
                                            stg_area_t area, tbs_dbid_t **hlinks, uint32_t **hashes, u_int *count,
                                            tbs_boolean_t *incomplete);
tbs_status_t vob_pfl_activity_ver_in_cset(vob_vob_h_t act_vobh, tbs_dbid_t activity, vob_vob_h_t ver_vobh,
                                          tbs_dbid_t version, tbs_boolean_t *in);
tbs_status_t vob_pfl_activity_cset_get_vers(vob_vob_h_t vobh, tbs_dbid_t activity, int checkouts_only,
                                            const tbs_uuid_t *view_uuid, int quiet, vob_vob_h_t **vobs,
                                            tbs_dbid_t **versions, int *count, int *unavailable);

#ifdef __cplusplus
}
#endif

#endif
