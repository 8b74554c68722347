// The view server's snapshot-view state: load sessions, single loads and unloads, load scopes
// and the freeze state, each failure answered by the server printed with its message and the
// host of the view log.
#include <cstring>

#include "tbssvclib/tbs_ids.h"
#include "tbssvclib/tbs_msg.h"
#include "view_call.h"
#include "view_call_args.h"
#include "viewclilib/view_ws_state.h"

namespace {

using view_call::Outcome;

// View catalog messages of the failed calls.
enum : int {
    // Indexes into the view message table. Each is the index argument given to report_with_log, or
    // to imsg_print for kNoSnapshotViews.
    kNoState = 199,
    kNoReloadInfo = 200,
    kNoSnapshotViews = 201,
    kNoDatabase = 202,
    kNoLoad = 203,
    kNoRename = 204,
    kNoFrozenTest = 205,
    kNoAttributes = 206,
    kNoHijackTest = 207,
    kNoBegin = 208,
    kNoEnd = 209,
    kNoCount = 210,
    kNoLoadRules = 211,
    kNoObjectScopes = 212,
    kNoAliases = 213,
    kNoUnvisited = 214,
    kNoInvalidate = 215,
    kNoUnload = 216,
};

// Statuses a failed load leaves to its caller to tell.
constexpr tbs_status_t kLoadSkipped = 1014;

// Procedure N; a failure the server answered is printed by print(status).
template <u_int N, class Print>
tbs_status_t reported(view_clnt_h_t *view, typename view_procedure<N>::request &request,
                      typename view_procedure<N>::reply &reply, Print print) {
    // print runs only when the reply arrived and the combined status is not OK. A status that did
    // not come from an arrived reply is returned without print being called.
    const Outcome outcome = view_call::call<N>(view, request, reply);
    const tbs_status_t status = outcome.status(reply);
    if (outcome.arrived() && status != TBS_ST_OK) print(status);
    return status;
}

// The message with its arguments and the status's text, then the view log's host.
template <class... Args>
auto message(view_clnt_h_t *view, int index, Args... args) {
    // The lambda copies view, index and the extra arguments, then appends the status text last.
    // For example, message(view, kNoRename, pname, name) later prints kNoRename with pname, name,
    // tbs_strerror(status). Any pointer arguments must stay valid until print runs, which here is
    // always inside reported.
    return [=](tbs_status_t status) { view_call::report_with_log(view, index, args..., tbs_strerror(status)); };
}

// The tbs services' message naming the call, then the view log's host.
void call_failed(view_clnt_h_t *view, const char *call, tbs_status_t status) {
    // Uses the tbs message table rather than the view one, so the message names the failed call
    // instead of giving a view catalog entry.
    imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CALL_FAILED, call, tbs_strerror(status));
    view_call::see_view_log(view);
}

// A null pointer yields TBS_UUID_NULL, so optional UUID arguments still give the request a defined
// value.
tbs_uuid_t or_null(const tbs_uuid_t *uuid) { return uuid != nullptr ? *uuid : TBS_UUID_NULL; }

// A failure is left unprinted when it is kLoadSkipped, when it is TBS_ST_NO_SUCH_FILE, or when it
// is TBS_ST_NO_PERMISSION with quiet non-zero. For example, NO_PERMISSION with quiet 0 prints, but
// with quiet 1 it does not.
bool load_prints(tbs_status_t status, int quiet) {
    return status != kLoadSkipped && status != TBS_ST_NO_SUCH_FILE && !(status == TBS_ST_NO_PERMISSION && quiet);
}

// The arguments of a load of one object or link.
struct Load {
    // Holds the caller's pointers, not copies of what they point to. dir, update and fhandle must
    // be non-null, which load checks before fill dereferences dir.
    const tbs_uuid_t *replica;
    const view_fhandle_t *dir;
    const char *pname;
    const char *name;
    view_ws_load_flags_t flags;
    int64_t value;
    const view_ws_wso_info_t *info;
    const tbs_uuid_t *uuid;
    // Affects only whether a TBS_ST_NO_PERMISSION failure is printed; it is not sent in the
    // request.
    int quiet;
    // Read and written: the ordinary form seeds its reply from it, and both forms overwrite it on
    // success.
    view_ws_wso_upd_info_t *update;
    view_fhandle_t *fhandle;

    template <class Request>
    void fill(Request &request) const {
        // Dereferences dir, so this may only run after load's null check. The same body fills both
        // request types, which is why those types need matching field names.
        request.dir = *dir;
        request.pname = view_args::text(pname);
        request.name = view_args::text(name);
        request.flags = flags;
        request.value = value;
        // The request type holds a non-const pointer, so the caller's const record is passed
        // through unchanged.
        request.info = const_cast<view_ws_wso_info_t *>(info);
        request.uuid = or_null(uuid);
    }
};

// Sends a load in the ordinary form (Cur) or, to an automatic view, the full one (Auto).
// The ordinary reply fills the update record's leading fields and keeps the caller's others.
template <u_int Cur, u_int Auto, class Fill>
tbs_status_t load(view_clnt_h_t *view, const Load &load, Fill fill_more) {
    // Checked before is_automatic, so bad arguments cost no server query. The slink target is
    // checked by its own caller.
    if (load.dir == nullptr || load.update == nullptr || load.fhandle == nullptr) return TBS_ST_INVALID_ARG;
    bool automatic = false;
    // If the view's form cannot be determined, its status is returned and no load is sent.
    tbs_status_t status = view_call::is_automatic(view, &automatic);
    if (status != TBS_ST_OK) return status;
    // The failure is printed only when the reply arrived and load_prints allows it. On any
    // failure, update and fhandle keep their old contents; on success, both are replaced from the
    // reply.
    auto finish = [&](const Outcome &outcome, auto &reply) {
        const tbs_status_t answer = outcome.status(reply);
        if (outcome.arrived() && answer != TBS_ST_OK && load_prints(answer, load.quiet)) {
            view_call::report_with_log(view, kNoLoad, view_args::text(load.name), tbs_strerror(answer));
        }
        if (answer != TBS_ST_OK) return answer;
        *load.update = reply.info;
        *load.fhandle = reply.fhandle;
        return answer;
    };
    if (automatic) {
        typename view_procedure<Auto>::request request{};
        load.fill(request);
        // Runs after fill, so the extra fields of a caller such as the slink load are added to an
        // already filled request.
        fill_more(request);
        // Only the automatic form carries the replica; the ordinary form never sends it.
        request.replica = or_null(load.replica);
        typename view_procedure<Auto>::reply reply{};
        return finish(view_call::call<Auto>(view, request, reply), reply);
    }
    typename view_procedure<Cur>::request request{};
    load.fill(request);
    fill_more(request);
    typename view_procedure<Cur>::reply reply{};
    // Seeding reply.info with the caller's record lets the fields that the ordinary reply does not
    // decode survive. finish then copies the whole record back into *load.update.
    reply.info = *load.update;
    return finish(view_call::call<Cur>(view, request, reply), reply);
}

// A reply's array of pathnames handed to the caller.
template <class Reply>
void hand_pnames(Reply &reply, ks_canon_pname_p_t **pnames, u_int *count) {
    *pnames = reply.pnames;
    *count = reply.pnames_count;
}

// N must be the procedure whose reply produced the array: 81 for object scopes, 76 for aliases, 69
// for frozen scopes. This keeps the same reply type's freeing rules.
template <u_int N>
int free_pnames(view_clnt_h_t *view, ks_canon_pname_p_t *pnames, u_int count) {
    typename view_procedure<N>::reply reply{};
    reply.pnames = pnames;
    reply.pnames_count = count;
    return view_call::free_reply<N>(view, reply);
}

}  // namespace

extern "C" tbs_status_t view_ws_create_db(view_clnt_h_t *view) {
    view_ws_create_db_req_t request{};
    view_ws_create_db_reply_t reply{};
    // begin and send are split rather than using call, so an unavailable procedure can be told
    // apart from other transport failures.
    const Outcome outcome = view_call::begin<68>(view, request.hdr);
    if (outcome.local != TBS_ST_OK) return outcome.local;
    const int rpc = view_call::send_quietly<68>(view, request, reply);
    // KS_RPC_PROCUNAVAIL means the server does not offer procedure 68. That case is printed with
    // kNoSnapshotViews, the view's host and host path, and then void_if_broken runs.
    if (rpc == KS_RPC_PROCUNAVAIL) {
        imsg_print(IMSG_ERROR, _view_view_msg_table_adr(), kNoSnapshotViews, view->shared->host,
                   view->shared->host_path);
        view_call::void_if_broken(view);
        return TBS_ST_COMM_FAILURE;
    }
    // Any other transport failure is reported with procedure 68's prefix and also returned as
    // TBS_ST_COMM_FAILURE.
    if (rpc != KS_RPC_SUCCESS) {
        view_call::report(view, view_procedure<68>::prefix);
        return TBS_ST_COMM_FAILURE;
    }
    // A server failure is printed with the host and path but not the status text, and the server's
    // status is returned.
    if (reply.hdr.status != TBS_ST_OK) {
        view_call::report_with_log(view, kNoDatabase, view->shared->host, view->shared->host_path);
    }
    return reply.hdr.status;
}

// Automatic views use procedure 127, which sends value and can return a generation. Other views
// use 72, which ignores value and leaves *generation untouched. flag must be non-null whenever the
// call succeeds; generation may be null.
extern "C" tbs_status_t view_ws_begin_load_session(view_clnt_h_t *view, view_ws_load_sess_flags_t flags,
                                                   const char *name, const char *second_name, u_int value,
                                                   bool_t *flag, u_int *generation) {
    bool automatic = false;
    tbs_status_t status = view_call::is_automatic(view, &automatic);
    if (status != TBS_ST_OK) return status;
    const auto print = message(view, kNoBegin);
    if (automatic) {
        view_ws_begin_load_session_v9plus_req_t request{};
        request.flags = flags;
        request.name = view_args::text(name);
        request.second_name = view_args::text(second_name);
        request.value = value;
        view_ws_begin_load_session_v9plus_reply_t reply{};
        // On failure, *flag and *generation are left unchanged.
        status = reported<127>(view, request, reply, print);
        if (status != TBS_ST_OK) return status;
        *flag = reply.flag;
        if (generation != nullptr) *generation = reply.generation;
        return status;
    }
    view_ws_begin_load_session_req_t request{};
    request.flags = flags;
    request.name = view_args::text(name);
    request.second_name = view_args::text(second_name);
    view_ws_begin_load_session_reply_t reply{};
    status = reported<72>(view, request, reply, print);
    if (status == TBS_ST_OK) *flag = reply.flag;
    return status;
}

extern "C" tbs_status_t view_ws_end_load_session(view_clnt_h_t *view, bool_t commit) {
    view_ws_end_load_session_req_t request{};
    request.commit = commit;
    view_ws_end_load_session_reply_t reply{};
    return reported<73>(view, request, reply, message(view, kNoEnd));
}

extern "C" tbs_status_t view_ws_load_one_object_ext(view_clnt_h_t *view, const tbs_uuid_t *replica,
                                                    const view_fhandle_t *dir, const char *pname, const char *name,
                                                    view_ws_load_flags_t flags, int64_t value,
                                                    const view_ws_wso_info_t *info, const tbs_uuid_t *uuid, int quiet,
                                                    view_ws_wso_upd_info_t *update, view_fhandle_t *fhandle) {
    const Load arguments{replica, dir, pname, name, flags, value, info, uuid, quiet, update, fhandle};
    // Passes an empty extra-field filler, so the request carries only what Load::fill sets.
    return load<92, 125>(view, arguments, [](auto &) {});
}

extern "C" tbs_status_t view_ws_load_one_object(view_clnt_h_t *view, const tbs_uuid_t *replica,
                                                const view_fhandle_t *dir, const char *pname, const char *name,
                                                view_ws_load_flags_t flags, int64_t value,
                                                const view_ws_wso_info_t *info, const tbs_uuid_t *uuid,
                                                view_ws_wso_upd_info_t *update, view_fhandle_t *fhandle) {
    // quiet is 0, so through this entry point a TBS_ST_NO_PERMISSION failure is always printed.
    return view_ws_load_one_object_ext(view, replica, dir, pname, name, flags, value, info, uuid, 0, update,
                                       fhandle);
}

extern "C" tbs_status_t view_ws_load_one_slink(view_clnt_h_t *view, const tbs_uuid_t *replica,
                                               const view_fhandle_t *dir, const char *pname, const char *name,
                                               const view_fhandle_t *target, const char *text,
                                               view_ws_load_flags_t flags, int64_t value,
                                               const view_ws_wso_info_t *info, const tbs_uuid_t *uuid,
                                               view_ws_wso_upd_info_t *update, view_fhandle_t *fhandle) {
    // The filler below dereferences target, which load's own checks do not cover, so it is refused
    // here first.
    if (target == nullptr) return TBS_ST_INVALID_ARG;
    // The slink load has no quiet argument and passes 0, so permission failures are printed.
    const Load arguments{replica, dir, pname, name, flags, value, info, uuid, 0, update, fhandle};
    // Captures the target and text pointers by value; they are read only while load builds its
    // request.
    return load<93, 126>(view, arguments, [target, text](auto &request) {
        request.target = *target;
        request.text = view_args::text(text);
    });
}

extern "C" tbs_status_t view_ws_rename_object(view_clnt_h_t *view, const char *pname, const char *name,
                                              const char *new_pname, const char *new_name) {
    view_ws_rename_object_req_t request{};
    request.pname = view_args::text(pname);
    request.name = view_args::text(name);
    request.new_pname = view_args::text(new_pname);
    request.new_name = view_args::text(new_name);
    view_null_reply_t reply{};
    // The message gets request.pname and request.name, the already converted texts. This way the
    // printed names match what was sent, even when the caller passed null.
    return reported<82>(view, request, reply, message(view, kNoRename, request.pname, request.name));
}

extern "C" tbs_status_t view_ws_is_frozen_object(view_clnt_h_t *view, const char *pname, const char *name,
                                                 int *frozen) {
    view_ws_is_frozen_object_req_t request{};
    request.pname = view_args::text(pname);
    request.name = view_args::text(name);
    view_ws_is_frozen_object_reply_t reply{};
    const tbs_status_t status =
        reported<83>(view, request, reply, message(view, kNoFrozenTest, request.pname, request.name));
    // *frozen is written only on success.
    if (status == TBS_ST_OK) *frozen = reply.frozen;
    return status;
}

extern "C" tbs_status_t view_ws_upd_wso_attrs(view_clnt_h_t *view, const char *pname, const char *name,
                                              view_ws_wso_attr_mask_t mask, u_int value, int64_t size) {
    view_ws_upd_wso_attrs_req_t request{};
    request.pname = view_args::text(pname);
    request.name = view_args::text(name);
    request.mask = mask;
    request.value = value;
    request.size = size;
    view_null_reply_t reply{};
    // Only the leaf name goes into the message, not pname.
    return reported<75>(view, request, reply, message(view, kNoAttributes, request.name));
}

extern "C" tbs_status_t view_ws_is_modified_wso_ext(view_clnt_h_t *view, const char *pname,
                                                    const view_ws_wso_info_t *info, int *modified, int *second,
                                                    u_int *value, u_int *flags) {
    view_ws_is_modified_wso_ext_req_t request{};
    request.pname = view_args::text(pname);
    request.info = const_cast<view_ws_wso_info_t *>(info);
    view_ws_is_modified_wso_ext_reply_t reply{};
    // All four outputs must be non-null when the call succeeds; on failure none is written.
    const tbs_status_t status = reported<85>(view, request, reply, message(view, kNoHijackTest, request.pname));
    if (status != TBS_ST_OK) return status;
    *modified = reply.modified;
    *second = reply.second;
    *value = reply.value;
    *flags = reply.flags;
    return status;
}

extern "C" tbs_status_t view_ws_get_obj_scopes(view_clnt_h_t *view, const tbs_uuid_t *replica, const tbs_oid_t *oid,
                                               u_int value, ks_canon_pname_p_t **pnames, u_int *count) {
    // Both are dereferenced below, so null for either is refused before anything is sent.
    if (replica == nullptr || oid == nullptr) return TBS_ST_INVALID_ARG;
    view_ws_get_obj_scopes_req_t request{};
    request.replica = *replica;
    std::memcpy(&request.oid, oid, sizeof request.oid);
    request.value = value;
    view_ws_get_obj_scopes_reply_t reply{};
    // The two texts are formatted before the call because the message lambda captures pointers
    // into these local buffers. The buffers outlive reported, and the casts make the captured
    // arguments plain const char pointers.
    char replica_text[TBS_ID_STR_SIZE];
    char oid_text[TBS_ID_STR_SIZE];
    tbs_uuid_to_str(replica, replica_text);
    tbs_oid_to_str(oid, oid_text);
    const tbs_status_t status = reported<81>(
        view, request, reply,
        message(view, kNoObjectScopes, static_cast<const char *>(replica_text), static_cast<const char *>(oid_text)));
    // On success the caller owns the array and releases it with view_ws_free_scopes.
    if (status == TBS_ST_OK) hand_pnames(reply, pnames, count);
    return status;
}

extern "C" int view_ws_free_scopes(view_clnt_h_t *view, ks_canon_pname_p_t *pnames, u_int count) {
    // Uses 81, the procedure of view_ws_get_obj_scopes, so the array is freed through the reply
    // type that decoded it.
    return free_pnames<81>(view, pnames, count);
}

extern "C" tbs_status_t view_ws_get_scope_aliases(view_clnt_h_t *view, const ks_canon_pname_p_t *pnames, u_int count,
                                                  ks_canon_pname_p_t **aliases, u_int *alias_count) {
    // A null list is allowed only with count 0.
    if (pnames == nullptr && count != 0) return TBS_ST_INVALID_ARG;
    view_ws_get_scope_aliases_req_t request{};
    request.pnames = const_cast<ks_canon_pname_p_t *>(pnames);
    request.pnames_count = count;
    view_ws_get_scope_aliases_reply_t reply{};
    const tbs_status_t status = reported<76>(view, request, reply, message(view, kNoAliases));
    if (status == TBS_ST_OK) hand_pnames(reply, aliases, alias_count);
    return status;
}

extern "C" int view_ws_free_scope_aliases(view_clnt_h_t *view, ks_canon_pname_p_t *aliases, u_int count) {
    // Uses 76, matching view_ws_get_scope_aliases.
    return free_pnames<76>(view, aliases, count);
}

extern "C" tbs_status_t view_ws_get_unvisited_wsos(view_clnt_h_t *view, u_int *cursor,
                                                   const ks_canon_pname_p_t *pnames, u_int count, u_int value,
                                                   view_ws_unvisited_wso_p_t **entries, u_int *entry_count) {
    // cursor is both sent and replaced. A caller pages through results by passing back the value
    // the previous successful call stored.
    if (cursor == nullptr || (pnames == nullptr && count != 0)) return TBS_ST_INVALID_ARG;
    bool automatic = false;
    tbs_status_t status = view_call::is_automatic(view, &automatic);
    if (status != TBS_ST_OK) return status;
    // The same request struct serves both procedures; only the reply type and the procedure number
    // differ.
    view_ws_get_unvisited_wsos_req_t request{};
    request.cursor = *cursor;
    request.pnames = const_cast<ks_canon_pname_p_t *>(pnames);
    request.pnames_count = count;
    request.value = value;
    const auto print = message(view, kNoUnvisited);
    // Both forms decode whole entries; the ordinary one leaves their VOB replica null.
    auto hand_over = [&](auto &reply) {
        *cursor = reply.cursor;
        *entries = reinterpret_cast<view_ws_unvisited_wso_p_t *>(reply.wsos);
        *entry_count = reply.count;
    };
    if (automatic) {
        view_ws_get_unvisited_wsos_v9plus_reply_t reply{};
        // On failure, the cursor, entries and count are left as they were.
        status = reported<133>(view, request, reply, print);
        if (status == TBS_ST_OK) hand_over(reply);
        return status;
    }
    view_ws_get_unvisited_wsos_reply_t reply{};
    status = reported<77>(view, request, reply, print);
    if (status == TBS_ST_OK) hand_over(reply);
    return status;
}

extern "C" int view_ws_free_unvisited_wsos(view_clnt_h_t *view, view_ws_unvisited_wso_p_t *entries, u_int count) {
    // The ordinary reply's encoder frees both forms: their entries differ only inside.
    view_ws_get_unvisited_wsos_reply_t reply{};
    // The caller's entries are viewed as the compat entry type so the ordinary reply can hold
    // them. free_reply<77> then releases them whichever form produced them.
    reply.wsos = reinterpret_cast<view_ws_unvisited_wso_p_t_compat *>(entries);
    reply.count = count;
    return view_call::free_reply<77>(view, reply);
}

extern "C" tbs_status_t view_ws_invalidate_object(view_clnt_h_t *view, const char *pname,
                                                  view_ws_invalidate_events_t events) {
    view_ws_invalidate_object_req_t request{};
    request.pname = view_args::text(pname);
    request.events = events;
    view_null_reply_t reply{};
    return reported<78>(view, request, reply, message(view, kNoInvalidate, request.pname));
}

extern "C" tbs_status_t view_ws_unload_one_object(view_clnt_h_t *view, const char *pname) {
    view_ws_unload_one_object_req_t request{};
    request.pname = view_args::text(pname);
    view_null_reply_t reply{};
    return reported<79>(view, request, reply, message(view, kNoUnload, request.pname));
}

extern "C" tbs_status_t view_ws_unload_one_object_ext(view_clnt_h_t *view, view_ws_unload_flags_t flags,
                                                      view_build_session_t session, const char *pname) {
    view_ws_unload_one_object_ext_req_t request{};
    request.flags = flags;
    request.session = session;
    request.pname = view_args::text(pname);
    view_null_reply_t reply{};
    // Shares kNoUnload with the plain unload, so both print the same catalog message for the
    // pathname.
    return reported<99>(view, request, reply, message(view, kNoUnload, request.pname));
}

extern "C" tbs_status_t view_frz_get_freeze_state(view_clnt_h_t *view, view_frz_state_t *state) {
    view_null_req_t request{};
    view_frz_get_freeze_state_reply_t reply{};
    const tbs_status_t status = reported<70>(view, request, reply, message(view, kNoState));
    // *state is written only on success; failure leaves it as it was.
    if (status == TBS_ST_OK) *state = reply.state;
    return status;
}

extern "C" tbs_status_t view_frz_get_gen(view_clnt_h_t *view, u_int *generation, u_int *second,
                                         struct timeval *time, int *state) {
    view_frz_get_gen_req_t request{};
    view_frz_get_gen_reply_t reply{};
    const tbs_status_t status = reported<134>(
        view, request, reply, [view](tbs_status_t failed) { call_failed(view, "view_frz_get_gen", failed); });
    // Every output is optional; null pointers are skipped, and nothing is written on failure.
    if (status != TBS_ST_OK) return status;
    if (generation != nullptr) *generation = reply.generation;
    if (second != nullptr) *second = reply.second;
    if (time != nullptr) *time = reply.time;
    if (state != nullptr) *state = reply.state;
    return status;
}

extern "C" tbs_status_t view_frz_ok_to_set_spec(view_clnt_h_t *view, bool_t *ok) {
    view_null_req_t request{};
    view_frz_ok_to_set_spec_reply_t reply{};
    const tbs_status_t status = reported<74>(view, request, reply, [view](tbs_status_t failed) {
        // A permission refusal prints only the view log's host; every other failure the server
        // answered prints the full call-failed message.
        if (failed == TBS_ST_NO_PERMISSION) {
            view_call::see_view_log(view);
        } else {
            call_failed(view, "view_frz_ok_to_set_spec", failed);
        }
    });
    if (status == TBS_ST_OK) *ok = reply.ok;
    return status;
}

extern "C" tbs_status_t view_frz_get_reload_info(view_clnt_h_t *view, view_frz_reload_info_t *info) {
    view_null_req_t request{};
    view_frz_get_reload_info_reply_t reply{};
    const tbs_status_t status = reported<71>(view, request, reply, message(view, kNoReloadInfo));
    // On success the caller owns the returned info and releases it with view_frz_free_reload_info.
    if (status == TBS_ST_OK) *info = reply.info;
    return status;
}

extern "C" tbs_status_t view_frz_free_reload_info(view_clnt_h_t *view, view_frz_reload_info_t *info) {
    // A null info is a failure here rather than a no-op.
    if (info == nullptr) return TBS_ST_FAILED;
    view_frz_get_reload_info_reply_t reply{};
    reply.info = *info;
    // If free_reply reports 0, TBS_ST_FAILED is returned and info's pointers are left unchanged.
    if (view_call::free_reply<71>(view, reply) == 0) return TBS_ST_FAILED;
    // After a successful release, spec and host are set to null.
    info->spec = nullptr;
    info->host = nullptr;
    return TBS_ST_OK;
}

extern "C" tbs_status_t view_frz_get_num_frozen(view_clnt_h_t *view, u_int *count) {
    view_null_req_t request{};
    view_frz_get_num_frozen_reply_t reply{};
    const tbs_status_t status = reported<80>(view, request, reply, message(view, kNoCount));
    if (status == TBS_ST_OK) *count = reply.count;
    return status;
}

extern "C" tbs_status_t view_frz_get_scopes(view_clnt_h_t *view, ks_canon_pname_p_t **pnames, u_int *count) {
    view_null_req_t request{};
    view_frz_get_scopes_reply_t reply{};
    const tbs_status_t status = reported<69>(view, request, reply, message(view, kNoLoadRules));
    // On success the caller owns the array and releases it with view_frz_free_scopes, which uses
    // the same procedure 69.
    if (status == TBS_ST_OK) hand_pnames(reply, pnames, count);
    return status;
}

extern "C" int view_frz_free_scopes(view_clnt_h_t *view, ks_canon_pname_p_t *pnames, u_int count) {
    return free_pnames<69>(view, pnames, count);
}

extern "C" tbs_status_t view_frz_set_load_scope(view_clnt_h_t *view, const tbs_oid_t *oid, const char *pname,
                                                const tbs_uuid_t *replica, const view_frz_load_scope_info_t *info) {
    view_frz_set_load_scope_req_t request{};
    const Outcome outcome = view_call::begin<129>(view, request.hdr);
    if (outcome.local != TBS_ST_OK) return outcome.local;
    // Refused after the header took its counter value, as the server's sequence expects.
    const char *scope = view_args::text(pname);
    // The scope must fit together with its terminator. For example, if request.scope had 8 bytes,
    // a 7-character text copies 8 bytes, while an 8-character text is refused.
    const size_t length = std::strlen(scope);
    if (length >= sizeof request.scope) return TBS_ST_INVALID_ARG;
    std::memcpy(request.scope, scope, length + 1);
    // A null oid or info leaves that field zero-initialised; a null replica becomes TBS_UUID_NULL.
    if (oid != nullptr) std::memcpy(&request.oid, oid, sizeof request.oid);
    request.replica = or_null(replica);
    if (info != nullptr) request.info = *info;
    view_frz_set_load_scope_reply_t reply{};
    // finish<129> completes the call that begin started. A failure here is returned without any
    // message being printed.
    return view_call::finish<129>(view, request, reply).status(reply);
}

extern "C" tbs_status_t view_frz_get_load_scopes(view_clnt_h_t *view, view_frz_load_scope_info_t **scopes,
                                                 u_int *count) {
    view_frz_get_load_scopes_req_t request{};
    view_frz_get_load_scopes_reply_t reply{};
    // Unlike most calls in this file, a failure here prints nothing; its status is only returned.
    const tbs_status_t status = view_call::call<130>(view, request, reply).status(reply);
    if (status != TBS_ST_OK) return status;
    *scopes = reply.scopes;
    *count = reply.count;
    return status;
}

// Uses 130, the procedure of view_frz_get_load_scopes, so the scopes are freed through the reply
// type that decoded them.
extern "C" int view_frz_free_load_scopes(view_clnt_h_t *view, view_frz_load_scope_info_t *scopes, u_int count) {
    view_frz_get_load_scopes_reply_t reply{};
    reply.scopes = scopes;
    reply.count = count;
    return view_call::free_reply<130>(view, reply);
}
