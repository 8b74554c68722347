/* Public calls over the change sets of change-set activities (meta type 38, project VOBs from
 * feature level 7) in terms of versions. The change set and its entries are those of
 * vobstorlib/pfl_activity.h; an entry's dbid is the handle in the activity's VOB of the change
 * hyperlink (well-known hyperlink type 25, from the activity to the version).
 *
 * Each call traces its name under "vob" and runs inside the library's call barrier. Each
 * refuses a VOB that is not a project VOB with the "vob" catalog's message 89 naming the call,
 * and 1001; the contracts are those of the calls of the same shape in vobstorlib/act_cset.h,
 * the unavailable-version warning being the "vob/activity" catalog's text 9 (the activity
 * named by obj_get_any_name). */
#ifndef VOBSTORLIB_VOB_PFL_ACTIVITY_CSET_H
#define VOBSTORLIB_VOB_PFL_ACTIVITY_CSET_H

#include <stdint.h>

#include "kssvclib/stg.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "tbssvclib/vob_records.h"
#include "vobstorlib/event.h"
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
/* *has 1 when the committed part of the change set holds a net addition. */
tbs_status_t vob_pfl_activity_cset_has_cis(vob_vob_h_t vobh, tbs_dbid_t activity, tbs_boolean_t *has);
/* *empty 1 when the change set holds neither checkouts nor a committed net addition. Only
 * traced: the two reads it asks (vob_pfl_activity_cset_has_cos, _has_cis) are barriers. */
tbs_status_t vob_pfl_activity_cset_is_empty(vob_vob_h_t vobh, tbs_dbid_t activity, tbs_boolean_t *empty);

/* The version joins the activity's change set: its Change hyperlink from the activity is found
 * or made (hlink_create_wk), then in a project VOB an add entry is written for it
 * (pfl_activity_cset_add_ent; checkout set: pending, else committed at the modification
 * count); in another VOB the hyperlink alone is the change. The version's element must lie in
 * a component (else an internal error, "vob" text 103, 1001). view_tag is not used. Any
 * failure prints "Unable to add version to activity change set.
" after its cause and returns
 * the cause's status; a hyperlink made before the failure stays. */
tbs_status_t vob_pfl_activity_cset_add_ver(vob_vob_h_t act_vobh, tbs_dbid_t activity, vob_vob_h_t ver_vobh,
                                           tbs_dbid_t version, tbs_boolean_t checkout, const char *view_tag,
                                           const vob_event_info_t *event);
/* The version leaves the change set. Its Change hyperlink must exist (else 1002). In a process
 * VOB the hyperlink is deleted (vob_hlink_delete_pfl with text); in a project VOB a remove
 * entry is written (checkout set: the version's pending entries go; else a committed remove),
 * and with checkout set the hyperlink is deleted too. Any other VOB type, or a version outside
 * a component ("vob" text 105), is an internal error and 1001. Any failure prints "Unable to
 * remove version from activity change set.
" after its cause. */
tbs_status_t vob_pfl_activity_cset_rm_ver(vob_vob_h_t act_vobh, tbs_dbid_t activity, vob_vob_h_t ver_vobh,
                                          tbs_dbid_t version, tbs_boolean_t checkout, const char *text,
                                          const vob_event_info_t *event);

#ifdef __cplusplus
}
#endif

#endif
