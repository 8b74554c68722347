// Public object field writes.
#include "vobstorlib/vob_obj_w.h"

#include "../vob_call.h"

extern "C" tbs_status_t vob_obj_set_fstat_db(vob_vob_h_t vobh, tbs_dbid_t dbid, const tbs_fstat_db_t *fstat) {
    return vob_barrier("vob_obj_set_fstat_db", vobh, [&] { return obj_set_fstat_db(vobh, dbid, fstat); });
}

extern "C" tbs_status_t vob_obj_find_ckout_clear_flags(vob_vob_h_t vobh, tbs_dbid_t branch) {
    // Unlike the field write above, this forwards directly to obj_find_ckout_clear_flags with no
    // vob_barrier wrapper around it.
    return obj_find_ckout_clear_flags(vobh, branch);
}
