// The releases of the change-set modification lists that the checkpoint difference calls (not
// exported): each the call barrier around its inner release.
#ifndef VOBSTORLIB_SRC_ACT_CHKPNT_INTERNAL_H
#define VOBSTORLIB_SRC_ACT_CHKPNT_INTERNAL_H

#include "tbs_ids.h"
#include "tbs_status.h"
#include "tbssvclib/vob_records.h"
#include "vobstorlib/map.h"

extern "C" {
// act_free_cset_mod_list.
tbs_status_t vob_act_free_cset_mod_list(vob_vob_h_t vobh, vob_checkpoint_cset_list_t *list);
// chkpnt_free_cset_list.
tbs_status_t vob_chkpnt_free_cset_list(vob_vob_h_t vobh, vob_checkpoint_cset_list_t *list, u_int count);
}

#endif
