// The rebuild of an element's missing and corrupt containers, run by the element check
// session's fix step, and the answer the session's unlock comment needs from it.
#ifndef VOBSTORLIB_SRC_CK_CK_REBUILD_H
#define VOBSTORLIB_SRC_CK_CK_REBUILD_H

#include "vobstorlib/ck_elem.h"

namespace ck_rebuild {

// ck_elem_fix_ndata_conts: the roots checks, the version records, the alternate containers,
// then the rebuild and the database update.
tbs_status_t fix_ndata_conts(ck_elem_session_t *session);

}  // namespace ck_rebuild

#endif
