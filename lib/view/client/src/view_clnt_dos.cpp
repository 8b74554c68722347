// Derived objects of a view: the replies decode straight into the caller's arrays, bounded by
// the room the caller gives, so nothing is allocated and nothing lands past the arrays.
#include "view_call.h"
#include "viewclilib/view_dos.h"

namespace {

using view_call::Unavailable;

}  // namespace

extern "C" tbs_status_t view_dos_to_unshareable(view_clnt_h_t *view, u_int count, const u_int *values) {
    if (values == nullptr && count != 0) return TBS_ST_INVALID_ARG;
    view_dos_to_unshareable_req_t request{};
    request.count = count;
    request.values = const_cast<u_int *>(values);
    view_null_reply_t reply{};
    return view_call::call<102>(view, request, reply).status(reply, Unavailable::is_1007);
}

extern "C" tbs_status_t view_get_dos(view_clnt_h_t *view, u_int cursor, int kind, const tbs_uuid_t *vob,
                                     u_int max_count, tbs_uuid_t *dos, u_int *kinds, u_int *sizes, u_int *count,
                                     u_int *next_cursor, int *flag) {
    *count = 0;
    if (vob == nullptr || max_count == 0 || dos == nullptr || kinds == nullptr || sizes == nullptr) {
        return TBS_ST_INVALID_ARG;
    }
    view_get_dos_req_t request{};
    request.cursor = cursor;
    request.kind = kind;
    request.vob = *vob;
    request.max_count = max_count;
    view_get_dos_reply_t reply{};
    reply.dos = dos;
    reply.dos_room = max_count;
    reply.kinds = kinds;
    reply.kinds_room = max_count;
    reply.sizes = sizes;
    reply.sizes_room = max_count;
    const view_call::Outcome outcome = view_call::call<103>(view, request, reply);
    if (outcome.arrived()) {
        *count = reply.count;
        *next_cursor = reply.cursor;
        *flag = reply.flag;
    }
    return outcome.status(reply, Unavailable::is_1007);
}

extern "C" tbs_status_t view_dos_found(view_clnt_h_t *view, const tbs_uuid_t *dos, u_int count, int *found) {
    if (count == 0 || dos == nullptr || found == nullptr) return TBS_ST_INVALID_ARG;
    view_dos_found_req_t request{};
    request.count = count;
    request.dos = const_cast<tbs_uuid_t *>(dos);
    view_dos_found_reply_t reply{};
    reply.found = found;
    reply.found_room = count;
    const tbs_status_t status = view_call::call<104>(view, request, reply).status(reply, Unavailable::is_1007);
    // One value per uuid sent, or the reply is not an answer to this request.
    if (status == TBS_ST_OK && reply.count != count) return TBS_ST_COMM_FAILURE;
    return status;
}
