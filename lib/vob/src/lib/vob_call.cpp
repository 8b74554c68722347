// The public calls' frames: trace, end-of-call check and failure handling.
#include "../vob_call.h"

#include "kssvclib/imsg.h"
#include "tbssvclib/tbs_msg.h"
#include "vobstorlib/lib.h"
#include "vobstorlib/map_db.h"

namespace vobcall {

// Traces the call under this file's module identity.
void trace_called(const char *name) { vob_read::trace_called(kModule, name); }

// The trace line is printed only when trace level 1 is on for the module tag; the handle's API
// call is aborted either way.
void handle_raise(vob_vob_h_t vobh, int line) {
    if (imsg_should_trace(kModule.tag, 1)) {
        imsg_print_shared(IMSG_TRACE, kModule.tag, _vob_vob_msg_table_adr(), VOB_MSG_HANDLING_SIGNAL, kModule.source,
                          line);
    }
    map_db_abort_api_call(vobh);
}

tbs_status_t end_call(vob_vob_h_t vobh, tbs_status_t inner) {
    // If ending the API call fails, the inner status is replaced with TBS_ST_FAILED; otherwise the
    // inner status passes through unchanged.
    return map_db_end_api_call(vobh) != TBS_ST_OK ? TBS_ST_FAILED : inner;
}

}  // namespace vobcall
