// View administration through the view server: recovery, dump and load, statistics and set
// values, storage protection checks, reparenting, rule texts, the view's owner, the events of
// a VOB and the effective ACL of a role map.
#include <climits>

#include "credmaplib/credmap.h"
#include "kssvclib/credutl_string.h"
#include "kssvclib/ks_xdr.h"
#include "tbssvclib/tbs_msg.h"
#include "view_call.h"
#include "view_call_args.h"
#include "viewclilib/view_admin.h"

namespace {

using view_call::Unavailable;

// Message number of the view catalog logged by view_reparent_vob when the server refuses.
constexpr int kReparentFailed = 385;  // view catalog: "Unable to reparent view. (%s).\n"

// Sends procedure N with one int in a view_recover_req_t; view_recover, view_dump and view_load
// differ only in N.
template <u_int N>
tbs_status_t with_value(view_clnt_h_t *view, int value) {
    view_recover_req_t request{};
    request.value = value;
    view_null_reply_t reply{};
    return view_call::call<N>(view, request, reply).status(reply);
}

// Header-only request for the storage protection checks, procedures 87 and 89, with the
// Unavailable::is_1007 treatment of a missing procedure.
template <u_int N>
tbs_status_t storage_check(view_clnt_h_t *view) {
    view_null_req_t request{};
    view_null_reply_t reply{};
    return view_call::call<N>(view, request, reply).status(reply, Unavailable::is_1007);
}

// Hands a decoded array of values to the caller as pairs; the reply keeps nothing.
tbs_status_t hand_over(tbs_status_t status, view_statistics_reply_t &reply, u_int **values, u_int *pairs) {
    // On failure the partly decoded reply is released here, so the caller gets no array and
    // nothing to free. On success the array passes to the caller, to be given back through
    // view_free_statistics; an odd count such as 7 values gives 3 pairs.
    if (status != TBS_ST_OK) {
        xdr_free(reinterpret_cast<xdrproc_t>(xdr_view_statistics_reply_t), reinterpret_cast<char *>(&reply));
        return status;
    }
    *values = reply.values;
    *pairs = reply.values_count / 2;
    return status;
}

// The owner of the view (procedure N): a server without the procedure is an old one, not a
// failure, so it gives 1007 with no message and nothing voided.
template <u_int N>
tbs_status_t owner_call(view_clnt_h_t *view, typename view_procedure<N>::reply &reply) {
    view_null_req_t request{};
    // begin fills the header and can fail locally; that status is returned before anything is
    // sent.
    const view_call::Outcome outcome = view_call::begin<N>(view, request.hdr);
    if (outcome.local != TBS_ST_OK) return outcome.local;
    // send_quietly keeps a missing procedure unreported, so an old server yields
    // TBS_ST_VERSION_MISMATCH with no message, while other RPC failures are reported and become
    // TBS_ST_COMM_FAILURE.
    const int rpc = view_call::send_quietly<N>(view, request, reply);
    if (rpc == KS_RPC_PROCUNAVAIL) return TBS_ST_VERSION_MISMATCH;
    if (rpc != KS_RPC_SUCCESS) {
        view_call::report(view, view_procedure<N>::prefix);
        return TBS_ST_COMM_FAILURE;
    }
    return reply.hdr.status;
}

}  // namespace

extern "C" tbs_status_t view_recover(view_clnt_h_t *view, int value) { return with_value<39>(view, value); }

extern "C" tbs_status_t view_dump(view_clnt_h_t *view, int value) { return with_value<40>(view, value); }

extern "C" tbs_status_t view_load(view_clnt_h_t *view, int value) { return with_value<41>(view, value); }

extern "C" tbs_status_t view_statistics(view_clnt_h_t *view, u_int **values, u_int *pairs) {
    view_null_req_t request{};
    view_statistics_reply_t reply{};
    // Both this call and view_set_values decode a view_statistics_reply_t, which hand_over passes
    // to the caller.
    return hand_over(view_call::call_current<122>(view, request, reply).status(reply), reply, values, pairs);
}

extern "C" tbs_status_t view_set_values(view_clnt_h_t *view, const u_int *values, u_int pairs, u_int **out,
                                        u_int *out_pairs) {
    // More than UINT_MAX / 2 pairs would wrap the count 2 * pairs, for example 0x80000000 pairs to
    // a count of 0; a null array is accepted only with zero pairs.
    if (pairs > UINT_MAX / 2 || (values == nullptr && pairs != 0)) return TBS_ST_INVALID_ARG;
    view_set_values_req_t request{};
    request.values = const_cast<u_int *>(values);
    request.values_count = 2 * pairs;
    view_statistics_reply_t reply{};
    return hand_over(view_call::call<61>(view, request, reply).status(reply), reply, out, out_pairs);
}

// Rebuilds a reply around the caller's array so free_reply<122> releases it as it was decoded;
// pairs must be the value that view_statistics or view_set_values handed out.
extern "C" int view_free_statistics(view_clnt_h_t *view, u_int *values, u_int pairs) {
    view_statistics_reply_t reply{};
    reply.values = values;
    reply.values_count = 2 * pairs;
    return view_call::free_reply<122>(view, reply);
}

extern "C" tbs_status_t view_protect_stg_check(view_clnt_h_t *view) { return storage_check<87>(view); }

extern "C" tbs_status_t view_unprotect_stg_check(view_clnt_h_t *view) { return storage_check<89>(view); }

extern "C" tbs_status_t view_reparent_vob(view_clnt_h_t *view, tbs_uuid_t vob, tbs_uuid_t parent) {
    view_reparent_vob_req_t request{};
    request.vob = vob;
    request.parent = parent;
    view_reparent_vob_reply_t reply{};
    const view_call::Outcome outcome = view_call::call<90>(view, request, reply);
    const tbs_status_t status = outcome.status(reply);
    // The failure is logged, with the status text, only for a reply that arrived with a non-OK
    // status.
    if (outcome.arrived() && status != TBS_ST_OK) view_call::report_with_log(view, kReparentFailed, tbs_strerror(status));
    return status;
}

extern "C" tbs_status_t view_spec_rule_format(view_clnt_h_t *view, u_int rule, int first, int second, size_t size,
                                              u_int *value, char *buffer) {
    view_spec_rule_format_req_t request{};
    request.rule = rule;
    request.first = first;
    request.second = second;
    // The size goes out clamped to 32 bits, and decode_into points the reply's text at the
    // caller's buffer; a null buffer or zero size fails with TBS_ST_INVALID_ARG before any call.
    request.size = view_args::size(size);
    view_readlink_reply_t reply{};
    if (!view_args::decode_into(buffer, size, reply.pname, reply.pname_size)) return TBS_ST_INVALID_ARG;
    const tbs_status_t status = view_call::call<35>(view, request, reply).status(reply);
    // The text has already landed in buffer while decoding, so nothing is freed; *value is set
    // only on TBS_ST_OK.
    if (status == TBS_ST_OK) *value = reply.value;
    return status;
}

extern "C" tbs_status_t view_getown_sid(view_clnt_h_t *view, credutl_sid_credentials_t *owner) {
    view_getown_sid_reply_t reply{};
    const tbs_status_t status = owner_call<91>(view, reply);
    if (status != TBS_ST_OK) return status;
    // The owner comes back in the server host's form and is mapped to the local one; the mapper's
    // status is the result.
    return credmap_remote_to_local_sid(&reply.credentials, view->shared->host, owner);
}

extern "C" tbs_status_t view_getown_whole(view_clnt_h_t *view, credutl_whole_credentials_t *owner) {
    view_getown_whole_reply_t reply{};
    tbs_status_t status = owner_call<136>(view, reply);
    if (status == TBS_ST_OK) status = credutl_whole_string_credentials_to_whole_credentials(&reply.credentials, owner);
    // The reply is this call's alone, whatever its status.
    view_call::free_reply<136>(view, reply);
    return status;
}

extern "C" tbs_status_t view_events_get_vob(view_clnt_h_t *view, const tbs_uuid_t *vob, u_int cursor,
                                            u_int max_count, u_int *next_cursor, u_int *count,
                                            view_vob_event_t *events) {
    // A zero max_count is rejected because the caller's events array, sized by max_count, is the
    // room the reply decodes into.
    if (vob == nullptr || max_count == 0 || events == nullptr) return TBS_ST_INVALID_ARG;
    view_events_get_vob_req_t request{};
    request.vob = *vob;
    request.cursor = cursor;
    request.max_count = max_count;
    view_events_get_vob_reply_t reply{};
    reply.events = events;
    reply.events_room = max_count;
    const tbs_status_t status = view_call::call<32>(view, request, reply).status(reply);
    // On failure *next_cursor and *count are left as they were.
    if (status != TBS_ST_OK) return status;
    *next_cursor = reply.cursor;
    *count = reply.events_count;
    return status;
}

extern "C" tbs_status_t view_eacl_rolemap(view_clnt_h_t *view, const tbs_uuid_t *vob, const tbs_uuid_t *rolemap,
                                          view_eacl_stamp_t *stamp, tbs_sid_acl_fragment_t *fragment,
                                          struct timeval *time, tbs_uuid_t *uuid) {
    // time and uuid are optional outputs; the other four pointers are required.
    if (vob == nullptr || rolemap == nullptr || stamp == nullptr || fragment == nullptr) return TBS_ST_INVALID_ARG;
    view_eacl_rolemap_req_t request{};
    request.vob = *vob;
    request.rolemap = *rolemap;
    request.stamp = *stamp;
    view_eacl_rolemap_reply_t reply{};
    // The caller's records are the reply's before decoding; the entries are always the
    // decoder's, so a failed decoding never frees or fills the caller's memory.
    reply.stamp = *stamp;
    reply.fragment = *fragment;
    reply.fragment.count = 0;
    reply.fragment.entries = nullptr;
    const tbs_status_t status = view_call::call<119>(view, request, reply).status(reply);
    if (status != TBS_ST_OK) return status;
    *stamp = reply.stamp;
    *fragment = reply.fragment;
    if (time != nullptr) *time = reply.time;
    if (uuid != nullptr) *uuid = reply.uuid;
    return status;
}
