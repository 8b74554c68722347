// Derived-object descriptors, the VOB index list, and copying a record into a VOB that may be
// locked, for writing config records after a build.
#include <cstdlib>
#include <cstring>

#include "bldr_vob_internal.h"
#include "cm/bldr_vob.h"
#include "vobstorlib/vob_cr.h"
#include "vobstorlib/vob_utl_client.h"

namespace bldr_vob {

bool waited_for_unlock(tbs_status_t status, vob_vob_h_t vobh) {
    if (status != TBS_ST_DB_WRITE_LOCKED || std::getenv("HVANE_BLD_NOWAIT") != nullptr) return false;
    vob_utl_wait4_unlock_voblist(&vobh, 1, 0, std::getenv("HVANE_BLD_WAIT_NUSERS") != nullptr ? 1 : 0, 0);
    return true;
}

}  // namespace bldr_vob

extern "C" {

bldr_vob_do_desc_t *bldr_vob_new_do_desc(stg_area_t area, cr_obj_t *obj, const char *pname, int flag) {
    auto *desc = static_cast<bldr_vob_do_desc_t *>(stg_alloc(area, sizeof(bldr_vob_do_desc_t)));
    const char *name = pname != nullptr ? pname : "";
    char *copy = desc != nullptr ? static_cast<char *>(stg_alloc(area, std::strlen(name) + 1)) : nullptr;
    if (copy == nullptr) return nullptr;  // what was allocated goes with the area
    std::memcpy(copy, name, std::strlen(name) + 1);
    *desc = bldr_vob_do_desc_t{obj, copy, flag};
    return desc;
}

int bldr_vob_require_vob_index_in_array(int *list, int index) {
    int position = 0;
    for (; list[position] != -1; ++position) {
        if (list[position] == index) return position + 1;
    }
    list[position] = index;
    list[position + 1] = -1;
    return position;
}

tbs_status_t bldr_vob_cr_copy_cr_checklock(vob_vob_h_t source, tbs_dbid_t cr, vob_vob_h_t dest, tbs_dbid_t *new_cr) {
    const tbs_status_t status = vob_cr_copy_cr(source, cr, dest, new_cr);
    if (!bldr_vob::waited_for_unlock(status, dest)) return status;
    return vob_cr_copy_cr(source, cr, dest, new_cr);
}

}  // extern "C"
