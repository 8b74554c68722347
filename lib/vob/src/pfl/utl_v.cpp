// View-wide invalidation after operations that change what every view may show.
#include "kssvclib/imsg.h"
#include "tbssvclib/tbs_msg.h"
#include "vobstorlib/utl_v.h"

extern "C" tbs_status_t utl_inval_all(const char *view_tag, vob_op_t, int) {
    if (view_tag == nullptr || *view_tag == '\0') return TBS_ST_OK;
    // The view client cannot yet invalidate a whole view.
    imsg_print(IMSG_WARNING, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CALL_FAILED, "view_inval_view",
               tbs_strerror(TBS_ST_NOT_APPLICABLE));
    return TBS_ST_NOT_APPLICABLE;
}
