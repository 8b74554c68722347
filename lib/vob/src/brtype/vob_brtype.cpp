// Public reads of branch types.
#include "../vob_call.h"
#include "vobstorlib/brtype.h"
#include "vobstorlib/vob_type.h"

// Public form of brtype_next_objs, run inside vob_barrier under its own routine name, with the
// same arguments and result.
extern "C" tbs_status_t vob_brtype_next_objs(vob_vob_h_t vobh, tbs_dbid_t brtype, tbs_dbid_t scope,
                                             ob_cursor_t **cursor, int max, tbs_dbid_t *branches, int *count) {
    return vob_barrier("vob_brtype_next_objs", vobh,
                       [&] { return brtype_next_objs(vobh, brtype, scope, cursor, max, branches, count); });
}
