// Public reads of label types.
#include "../vob_call.h"
#include "vobstorlib/lbtype.h"
#include "vobstorlib/vob_type.h"

// Runs lbtype_next_objs inside vob_barrier, which gets the call's name and handle. The lambda
// captures every argument by reference, so the inner call writes cursor, versions and count
// straight into the caller's storage.
extern "C" tbs_status_t vob_lbtype_next_objs(vob_vob_h_t vobh, tbs_dbid_t label_type, tbs_dbid_t scope,
                                             int scope_flag, ob_cursor_t **cursor, int max, tbs_dbid_t *versions,
                                             int *count) {
    return vob_barrier("vob_lbtype_next_objs", vobh, [&] {
        return lbtype_next_objs(vobh, label_type, scope, scope_flag, cursor, max, versions, count);
    });
}

// The modify-master check goes through the same vob_barrier framing; the inner
// lbtype_check_modmaster is what sets *flag.
extern "C" tbs_status_t vob_lbtype_check_modmaster(vob_vob_h_t vobh, tbs_dbid_t label_type, int *flag) {
    return vob_barrier("vob_lbtype_check_modmaster", vobh,
                       [&] { return lbtype_check_modmaster(vobh, label_type, flag); });
}
