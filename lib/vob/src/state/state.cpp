// States: the kind of a state, the well-known index of its type's root.
#include "../read_frame.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/state.h"
#include "vobstorlib/type.h"

namespace {

constexpr vob_read::Module kModule{"vob/state", "lib/vob/state"};

}  // namespace

// Walks the state to its type, that type to its root type, and the root to its well-known index;
// since sttype_define_default records the predefined roots under STATE_KIND_* indexes, a state
// whose type derives from "ready" yields STATE_KIND_READY.
extern "C" tbs_status_t state_get_sttype_wkobj(vob_vob_h_t vobh, tbs_dbid_t state, int *wkobj) {
    constexpr const char *routine = "state_get_sttype_wkobj";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr || state == 0 || wkobj == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    vob_read::Level frame(vobh, kModule, routine);
    // Any object that is not a state is refused before the lookups start.
    if (const tbs_status_t status = frame.start_checked(__LINE__, state, {VOB_MTYPE_STATE}); status != TBS_ST_OK) {
        return status;
    }
    tbs_dbid_t sttype = 0;
    tbs_dbid_t root = 0;
    int index = 0;
    tbs_status_t status = map_obj_get_type(vobh, state, &sttype);
    if (status == TBS_ST_OK) status = type_get_root_type(vobh, sttype, &root);
    if (status == TBS_ST_OK) status = obj_find_wkobj(vobh, root, &index);
    // A failing lookup skips the rest and goes to frame.fail; only the full chain reaches end_with
    // with the index.
    if (status != TBS_ST_OK) return frame.fail(status, __LINE__);
    return frame.end_with(wkobj, index);
}
