/* Dependencies between activities: whether an activity may take a new dependency, and the
 * automatic move between waiting and ready after its dependencies changed. */
#ifndef VOBSTORLIB_ACT_DEP_H
#define VOBSTORLIB_ACT_DEP_H

#include "tbs_ids.h"
#include "tbs_status.h"
#include "vob_types.h"
#include "vobstorlib/map.h"

#ifdef __cplusplus
extern "C" {
#endif

/* May activity take a new dependency hyperlink of well-known index (28 to 31; another index,
 * a null handle or activity: internal error, 1072)? In a read transaction: the activity write
 * right (acc_check_modactivity), then its kind of state: for 29 and 31 it must not be complete
 * or abandoned ("vob/act" text 45), for 28 and 30 it must be waiting or ready (text 44); a
 * refusal names the activity's selector and is 1001. */
tbs_status_t act_dependency_check(vob_vob_h_t vobh, tbs_dbid_t activity, int index);
/* The automatic waiting/ready move of an activity mastered here whose state is waiting or
 * ready: waiting while its parent is neither active nor complete or a "StartToStartDep" (28)
 * dependency has not started or an "EndToStartDep" (30) one is not complete, else ready; a
 * change jumps to the first state of that kind of its process (act_change_state). It runs
 * transactions of its own: a transaction open on vobh is "vob" text 16 and 1001. A failure
 * (an unavailable dependency: text 22, 1001) ends with the warning text 58; a null handle or
 * activity is 1072. */
tbs_status_t act_ready_wait_trans(vob_vob_h_t vobh, tbs_dbid_t activity, const vob_event_info_t *event);

#ifdef __cplusplus
}
#endif

#endif
