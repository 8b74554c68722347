// Object flag words and the VOB-wide switches kept in the VOB object's flags.
#include "vobstorlib/map_obj.h"
#include "vobstorlib/ob.h"

namespace {

// The bit of the VOB object's flags that denies remote privileged access when it is set.
constexpr vob_object_flags_t kNoRemotePrivileged = 0x800000u;

}  // namespace

// Answers 1 when any bit of mask is set in the object's flags, and 0 otherwise. *flag is zeroed
// first, so it reads 0 whenever the flag lookup fails.
extern "C" tbs_status_t obj_get_flag(vob_vob_h_t vobh, tbs_dbid_t dbid, vob_object_flags_t mask, int *flag) {
    *flag = 0;
    vob_object_flags_t flags = 0;
    if (const tbs_status_t status = map_obj_get_flags(vobh, dbid, &flags); status != TBS_ST_OK) {
        return status;
    }
    *flag = (flags & mask) != 0 ? 1 : 0;
    return TBS_ST_OK;
}

// Replay of the handle always allows. Otherwise a failed lookup of the VOB object, a zero dbid or
// a failed flag read all deny by answering 0.
extern "C" int ob_remote_privileged_allowed(vob_vob_h_t vobh) {
    if (vobh != nullptr && vobh->magic == VOB_VOBH_MAGIC && vobh->replaying) {
        return 1;
    }
    tbs_dbid_t vob_object = 0;
    int denied = 0;
    if (map_get_wk_obj(vobh, MAP_WKOBJ_VOB, &vob_object) != TBS_ST_OK || vob_object == 0 ||
        obj_get_flag(vobh, vob_object, kNoRemotePrivileged, &denied) != TBS_ST_OK) {
        return 0;  // unknown: not allowed
    }
    return denied ? 0 : 1;
}
