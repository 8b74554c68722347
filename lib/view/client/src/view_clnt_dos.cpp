// Build sessions, config records and derived objects of a view. The derived-object replies
// decode straight into the caller's arrays, bounded by the room the caller gives, so nothing
// is allocated and nothing lands past the arrays.
#include "view_call.h"
#include "viewclilib/view_dos.h"

namespace {

using view_call::Unavailable;

// The wire's uuid records over the caller's oids (the same 16 bytes).
tbs_uuid_t *as_uuids(const tbs_oid_t *oids) { return reinterpret_cast<tbs_uuid_t *>(const_cast<tbs_oid_t *>(oids)); }

// Shared by adding (procedure 48) and removing (procedure 49) VOB references. Both send the same
// request type, with the oids viewed as uuids.
template <u_int N>
tbs_status_t vob_reference(view_clnt_h_t *view, const tbs_oid_t *oids, u_int count, const tbs_oid_t *replica) {
    // An empty list may come with a null pointer, but the replica is always required because it is
    // copied by value below.
    if ((oids == nullptr && count != 0) || replica == nullptr) return TBS_ST_INVALID_ARG;
    view_cr_rm_vob_ref_req_t request{};
    request.oid_count = count;
    request.oids = as_uuids(oids);
    request.replica = *as_uuids(replica);
    view_null_reply_t reply{};
    return view_call::call<N>(view, request, reply).status(reply);
}

}  // namespace

extern "C" tbs_status_t view_bld_session_flags(view_clnt_h_t *view, const struct timeval *ref_time, u_int flags,
                                               view_build_session_t *session) {
    view_bld_session_flags_req_t request{};
    // Without a reference time the request keeps its zero-initialized ref_time.
    if (ref_time != nullptr) request.ref_time = *ref_time;
    request.flags = flags;
    view_bld_session_reply_t reply{};
    const tbs_status_t status = view_call::call<46>(view, request, reply).status(reply);
    // session is written only on success, and it must not be null then.
    if (status == TBS_ST_OK) *session = reply.session;
    return status;
}

extern "C" tbs_status_t view_bld_session_free(view_clnt_h_t *view, view_build_session_t session) {
    // A null handle is reported as a communication failure, before any copy of the handle is made.
    if (view == nullptr) return TBS_ST_COMM_FAILURE;
    // The header names the session too, whatever session the handle is in.
    view_clnt_h_t in_session = *view;
    // Only the copy's session changes, so the caller's handle keeps its own session after the
    // call.
    in_session.bhandle.session = session;
    view_bld_session_free_req_t request{};
    request.session = session;
    view_null_reply_t reply{};
    return view_call::call<31>(&in_session, request, reply).status(reply);
}

extern "C" tbs_status_t view_bld_get_ref_time(view_clnt_h_t *view, struct timeval *ref_time) {
    view_null_req_t request{};
    view_bld_get_ref_time_reply_t reply{};
    const tbs_status_t status = view_call::call<38>(view, request, reply).status(reply);
    if (status == TBS_ST_OK) *ref_time = reply.ref_time;
    return status;
}

extern "C" tbs_status_t view_cr_save(view_clnt_h_t *view, const tbs_oid_t *dos, const tbs_oid_t *replicas,
                                     u_int do_count, const tbs_oid_t *oids, u_int oid_count,
                                     const tbs_cr_compressed_t *cr) {
    // Each array may be null only when its count is zero. dos and replicas share do_count, so both
    // must hold do_count entries, and cr is always required.
    if ((do_count != 0 && (dos == nullptr || replicas == nullptr)) || (oid_count != 0 && oids == nullptr) ||
        cr == nullptr) {
        return TBS_ST_INVALID_ARG;
    }
    view_cr_save_req_t request{};
    request.do_count = do_count;
    // as_uuids reinterprets the caller's arrays in place, so nothing is copied here and the arrays
    // must stay valid through the call. A null array stays null.
    request.dos = as_uuids(dos);
    request.replicas = as_uuids(replicas);
    request.oid_count = oid_count;
    request.oids = as_uuids(oids);
    // The request's field is non-const, hence the cast.
    request.cr = const_cast<tbs_cr_compressed_t *>(cr);
    view_null_reply_t reply{};
    return view_call::call<53>(view, request, reply).status(reply);
}

extern "C" tbs_status_t view_cr_get(view_clnt_h_t *view, const tbs_oid_t *oids, u_int count,
                                    tbs_cr_compressed_t **cr) {
    if (oids == nullptr && count != 0) return TBS_ST_INVALID_ARG;
    view_cr_get_req_t request{};
    request.oid_count = count;
    request.oids = as_uuids(oids);
    view_cr_get_reply_t reply{};
    const tbs_status_t status = view_call::call<42>(view, request, reply).status(reply);
    // *cr receives the decoded record, and view_cr_free releases it through the same procedure-42
    // reply type.
    if (status == TBS_ST_OK) *cr = reply.cr;
    return status;
}

extern "C" int view_cr_free(view_clnt_h_t *view, tbs_cr_compressed_t *cr) {
    // A null record returns 1 without any call; otherwise the result is whatever free_reply gives.
    if (cr == nullptr) return 1;
    view_cr_get_reply_t reply{};
    reply.cr = cr;
    return view_call::free_reply<42>(view, reply);
}

extern "C" tbs_status_t view_cr_add_vob_ref(view_clnt_h_t *view, const tbs_oid_t *oids, u_int count,
                                            const tbs_oid_t *replica) {
    return vob_reference<48>(view, oids, count, replica);
}

extern "C" tbs_status_t view_cr_rm_vob_ref(view_clnt_h_t *view, const tbs_oid_t *oids, u_int count,
                                           const tbs_oid_t *replica) {
    return vob_reference<49>(view, oids, count, replica);
}

extern "C" tbs_status_t view_dos_to_unshareable(view_clnt_h_t *view, u_int count, const u_int *values) {
    // As in the other list calls, an empty list may come with a null pointer.
    if (values == nullptr && count != 0) return TBS_ST_INVALID_ARG;
    view_dos_to_unshareable_req_t request{};
    request.count = count;
    request.values = const_cast<u_int *>(values);
    view_null_reply_t reply{};
    // As in procedures 103 and 104, the status is taken with Unavailable::is_1007.
    return view_call::call<102>(view, request, reply).status(reply, Unavailable::is_1007);
}

extern "C" tbs_status_t view_get_dos(view_clnt_h_t *view, u_int cursor, int kind, const tbs_uuid_t *vob,
                                     u_int max_count, tbs_uuid_t *dos, u_int *kinds, u_int *sizes, u_int *count,
                                     u_int *next_cursor, int *flag) {
    *count = 0;
    // *count was zeroed first, so even this early return reports no entries. Every array is
    // required because the reply decodes into all three.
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
    // All three arrays get the same room, so each must hold max_count entries.
    reply.dos_room = max_count;
    reply.kinds = kinds;
    reply.kinds_room = max_count;
    reply.sizes = sizes;
    reply.sizes_room = max_count;
    const view_call::Outcome outcome = view_call::call<103>(view, request, reply);
    // The outputs are copied whenever a reply arrived, even if the status derived next is a
    // failure, so a caller may see count and cursor alongside an error.
    if (outcome.arrived()) {
        *count = reply.count;
        *next_cursor = reply.cursor;
        *flag = reply.flag;
    }
    return outcome.status(reply, Unavailable::is_1007);
}

extern "C" tbs_status_t view_dos_found(view_clnt_h_t *view, const tbs_uuid_t *dos, u_int count, int *found) {
    // Unlike the other list calls, an empty list is invalid here.
    if (count == 0 || dos == nullptr || found == nullptr) return TBS_ST_INVALID_ARG;
    view_dos_found_req_t request{};
    request.count = count;
    request.dos = const_cast<tbs_uuid_t *>(dos);
    view_dos_found_reply_t reply{};
    reply.found = found;
    // found must hold count ints, and the reply decodes into it bounded by that room.
    reply.found_room = count;
    const tbs_status_t status = view_call::call<104>(view, request, reply).status(reply, Unavailable::is_1007);
    // One value per uuid sent, or the reply is not an answer to this request.
    if (status == TBS_ST_OK && reply.count != count) return TBS_ST_COMM_FAILURE;
    return status;
}
