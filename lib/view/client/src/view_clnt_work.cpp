// Work contexts of a view: the set-work and hyperlink VOB lists, one procedure family each.
#include "view_call.h"
#include "viewclilib/view_work.h"

namespace {

// The procedures of one list: set, clean up, get.
template <u_int Set, u_int Cleanup, u_int Get>
struct List {
    // A null array is refused only when count is non-zero, so a null array with count 0 sends an
    // empty list. The result is outcome.status(reply), which combines the transport outcome with
    // the server's status.
    static tbs_status_t set(view_clnt_h_t *view, const tbs_uuid_t *vobs, u_int count, int *cookie) {
        if (vobs == nullptr && count != 0) return TBS_ST_INVALID_ARG;
        view_setwork_set_vobs_req_t request{};
        request.vobs = const_cast<tbs_uuid_t *>(vobs);
        request.vobs_count = count;
        view_setwork_set_vobs_reply_t reply{};
        const view_call::Outcome outcome = view_call::call<Set>(view, request, reply);
        // The cookie is copied whenever the reply arrived, even if the server's status then makes
        // this call return a failure. A null cookie pointer skips the copy.
        if (outcome.arrived() && cookie != nullptr) *cookie = reply.cookie;
        return outcome.status(reply);
    }

    static tbs_status_t cleanup(view_clnt_h_t *view, int cookie) {
        view_setwork_cleanup_req_t request{};
        request.cookie = cookie;
        view_null_reply_t reply{};
        return view_call::call<Cleanup>(view, request, reply).status(reply);
    }

    // On any failure, *vobs and *count are left untouched. On success, the caller receives the
    // array the reply decoded and must hand it back to free_vobs with the same count.
    static tbs_status_t get(view_clnt_h_t *view, tbs_uuid_t **vobs, u_int *count) {
        view_null_req_t request{};
        view_setwork_get_vobs_reply_t reply{};
        const tbs_status_t status = view_call::call<Get>(view, request, reply).status(reply);
        if (status != TBS_ST_OK) return status;
        *vobs = reply.vobs;
        *count = reply.vobs_count;
        return status;
    }

    // Rebuilds a Get reply around the caller's array so that free_reply<Get> can release it
    // through the same reply type that decoded it. The int it returns is whatever free_reply
    // reports.
    static int free_vobs(view_clnt_h_t *view, tbs_uuid_t *vobs, u_int count) {
        view_setwork_get_vobs_reply_t reply{};
        reply.vobs = vobs;
        reply.vobs_count = count;
        return view_call::free_reply<Get>(view, reply);
    }
};

using Setwork = List<63, 64, 58>;
using Hlink = List<65, 66, 67>;

}  // namespace

// Setwork is List<63, 64, 58>: set uses procedure 63, cleanup 64 and get 58. Hlink uses 65, 66 and
// 67 in that order.
extern "C" tbs_status_t view_setwork_set_vobs(view_clnt_h_t *view, const tbs_uuid_t *vobs, u_int count,
                                              int *cookie) {
    return Setwork::set(view, vobs, count, cookie);
}

extern "C" tbs_status_t view_setwork_cleanup(view_clnt_h_t *view, int cookie) {
    return Setwork::cleanup(view, cookie);
}

extern "C" tbs_status_t view_setwork_get_vobs(view_clnt_h_t *view, tbs_uuid_t **vobs, u_int *count) {
    return Setwork::get(view, vobs, count);
}

extern "C" int view_setwork_free_vobs(view_clnt_h_t *view, tbs_uuid_t *vobs, u_int count) {
    return Setwork::free_vobs(view, vobs, count);
}

extern "C" tbs_status_t view_hlink_set_vobs(view_clnt_h_t *view, const tbs_uuid_t *vobs, u_int count, int *cookie) {
    return Hlink::set(view, vobs, count, cookie);
}

extern "C" tbs_status_t view_hlink_cleanup(view_clnt_h_t *view, int cookie) { return Hlink::cleanup(view, cookie); }

extern "C" tbs_status_t view_hlink_get_vobs(view_clnt_h_t *view, tbs_uuid_t **vobs, u_int *count) {
    return Hlink::get(view, vobs, count);
}

extern "C" int view_hlink_free_vobs(view_clnt_h_t *view, tbs_uuid_t *vobs, u_int count) {
    return Hlink::free_vobs(view, vobs, count);
}
