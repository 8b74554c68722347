// Whether the caller may make a type object of a meta type.
#include "vobstorlib/acc_ops.h"
#include "vobstorlib/obj_perm.h"

// The listed meta types need acc_check_mktype, and the other case needs a granted role-map check.
// A refused or failed check gives TBS_ST_FAILED, and any other meta type gives TBS_ST_INVALID_ARG.
extern "C" tbs_status_t obj_allowed_to_create_obj(vob_vob_h_t vobh, vob_mtype_t mtype, int *allowed) {
    *allowed = 0;
    switch (mtype) {
    case 13: case 14: case 15: case 16: case 17: case 18: case 20: case 27: case 29: case 43:
        if (acc_check_mktype(vobh, mtype, 0) != TBS_ST_OK) return TBS_ST_FAILED;
        *allowed = 1;
        return TBS_ST_OK;
    case 44: {
        int granted = 0;
        if (acc_check_mkrolemap(vobh, 0, 0, 1, &granted) != TBS_ST_OK || !granted) return TBS_ST_FAILED;
        *allowed = 1;
        return TBS_ST_OK;
    }
    default:
        return TBS_ST_INVALID_ARG;
    }
}
