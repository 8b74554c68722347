// The calls of the view-server procedures through a view handle.
#include "view_call.h"
#include "viewclilib/view_handle.h"

extern "C" tbs_status_t view_get_text_mode(view_clnt_h_t *view, tbs_text_mode_t *mode) {
    view_null_req_t request{};
    view_get_text_mode_reply_t reply{};
    const view_call::Outcome outcome = view_call::call<47>(view, request, reply);
    const tbs_status_t status = outcome.status(reply);
    if (status == TBS_ST_OK) *mode = reply.text_mode;
    return status;
}
