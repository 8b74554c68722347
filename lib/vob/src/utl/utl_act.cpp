// The word for an object by meta type, activities by their selector.
#include "kssvclib/imsg.h"
#include "vobstorlib/utl.h"
#include "vobstorlib/vob_ob_selector.h"
#include "vobstorlib/vob_obj.h"

extern "C" const char *vob_utl_act_mtype_to_str(vob_vob_h_t vobh, tbs_dbid_t dbid, vob_mtype_t mtype) {
    static char selector[1024];
    if (mtype != VOB_MTYPE_ACTIVITY) return utl_mtype_to_str(mtype);
    if (vob_obj_get_selector(vobh, dbid, sizeof selector, selector) != TBS_ST_OK) {
        imsg_print(IMSG_ERROR, nullptr, IMSG_LITERAL,
                   "Unable to get the object selector for the specified PFL activity object.\n");
        // Callers print the answer: the meta type's word rather than nothing.
        return utl_mtype_to_str(mtype);
    }
    return selector;
}
