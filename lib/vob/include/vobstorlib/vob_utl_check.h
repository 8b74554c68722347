/* The VOB library's checks before element operations: the process-layer guard on a stream's
 * branches, the series marks of the triggers, and version equivalence. */
#ifndef VOBSTORLIB_VOB_UTL_CHECK_H
#define VOBSTORLIB_VOB_UTL_CHECK_H

#include "tbs_ids.h"
#include "tbs_status.h"
#include "vob_types.h"
#include "vobstorlib/map.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Whether operation op may run on a branch of brtype with activity (0: none). A type without
 * a guard: 0. A guarded type: the locks on its stream (1040), then, except for operations 15
 * and 18, an activity of that stream (else a message and 1001). Null handle or type: 1072. */
tbs_status_t vob_utl_pfl_elem_op_check(vob_vob_h_t vobh, tbs_dbid_t brtype, tbs_dbid_t activity, vob_op_t op);

/* Mark the next triggered operation as the beginning and/or end of a series. The cached form
 * takes the series identifier as text (TBS_ID_STR_SIZE bytes) and writes a new one when
 * beginning. */
tbs_status_t vob_utl_set_series_next_op(int begin, int end);
tbs_status_t vob_utl_set_series_next_op_cached(int begin, int end, char *id_text);

/* 1 when version a is b, or a chain of versions numbered 0 leads from a back to b; 0 when b
 * is 0 or a read fails. */
int vob_utl_versions_equivalent(vob_vob_h_t vobh, tbs_dbid_t a, tbs_dbid_t b);

struct ws_handle;
/* Why the element at pname may not be checked out while its config-rule information is
 * unavailable: whether an update runs or failed (when the snapshot handle can answer), then
 * that the rule information is unavailable. */
void vob_utl_report_rule_unavailable(struct ws_handle *snapshot, const char *pname);

#ifdef __cplusplus
}
#endif

#endif
