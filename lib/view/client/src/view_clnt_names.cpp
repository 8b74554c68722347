// The calls on objects and names of a dynamic view: status, lookup, objects by oid, fresh
// handles, link texts, cleartext and global pathnames.
#include <climits>

#include "tbssvclib/tbs_ids.h"
#include "view_call.h"
#include "viewclilib/view_names.h"
#include "viewclilib/view_obj.h"

namespace {

using view_call::Unavailable;

// A caller's buffer size as sent (and as the bound of the text decoded into the buffer).
u_int buffer_size(size_t size) { return size > UINT_MAX ? UINT_MAX : static_cast<u_int>(size); }

// Points a reply's text at the caller's buffer, so that it decodes there; false for a buffer
// that cannot hold even the empty text.
bool decode_into(char *buffer, size_t size, char *&text, u_int &text_size) {
    if (buffer == nullptr || size == 0) return false;
    text = buffer;
    text_size = buffer_size(size);
    return true;
}

// view_cltxt and view_cltxt_pname: procedure N with the given wait (null: the handle's).
template <u_int N>
tbs_status_t cleartext(view_clnt_h_t *view, const view_fhandle_t *object, size_t size, u_int *value, char *buffer,
                       int *flag, const struct timeval *timeout) {
    view_readlink_req_t request{};
    request.fhandle = *object;
    request.size = buffer_size(size);
    view_cltxt_reply_t reply{};
    if (!decode_into(buffer, size, reply.pname, reply.pname_size)) return TBS_ST_INVALID_ARG;
    const tbs_status_t status = view_call::call<N>(view, request, reply, timeout).status(reply);
    if (status == TBS_ST_OK) {
        *value = reply.value;
        *flag = reply.flag;
    }
    return status;
}

}  // namespace

extern "C" tbs_status_t view_getattr(view_clnt_h_t *view, const view_fhandle_t *object, view_fhandle_t *fhandle,
                                     view_vstat_t *vstat, struct timeval *time, tbs_uuid_t *uuid, u_int *value) {
    bool automatic = false;
    if (const tbs_status_t status = view_call::is_automatic(view, &automatic); status != TBS_ST_OK) return status;
    view_getattr_req_t request{};
    request.fhandle = *object;
    if (automatic) {
        view_getattr_v9plus_reply_t reply{};
        const tbs_status_t status = view_call::call<131>(view, request, reply).status(reply);
        if (status != TBS_ST_OK) return status;
        *fhandle = reply.fhandle;
        *vstat = reply.vstat;
        *time = reply.time;
        if (uuid != nullptr) *uuid = reply.uuid;
        if (value != nullptr) *value = reply.value;
        return status;
    }
    view_getattr_reply_t reply{};
    const tbs_status_t status = view_call::call_current<108>(view, request, reply).status(reply);
    if (status != TBS_ST_OK) return status;
    *fhandle = reply.fhandle;
    *vstat = reply.vstat;
    *time = reply.time;
    return status;
}

extern "C" tbs_status_t view_lookup(view_clnt_h_t *view, const view_fhandle_t *directory, const char *name, int flags,
                                    const char *pname, view_fhandle_t *fhandle, view_vstat_t *vstat,
                                    u_int *second_value, int *flag, u_int *value, struct timeval *time) {
    view_lookup_req_t request{};
    request.dir = *directory;
    request.name = const_cast<char *>(name != nullptr ? name : "");
    request.flags = flags;
    request.pname = const_cast<char *>(pname != nullptr ? pname : "");
    view_lookup_reply_t reply{};
    const view_call::Outcome outcome = view_call::call_current<107>(view, request, reply);
    if (outcome.arrived()) *value = reply.value;
    const tbs_status_t status = outcome.status(reply);
    if (status != TBS_ST_OK) return status;
    *fhandle = reply.fhandle;
    *vstat = reply.vstat;
    *second_value = reply.second_value;
    *flag = reply.flag;
    *time = reply.time;
    return status;
}

extern "C" tbs_status_t view_find_oid(view_clnt_h_t *view, const view_fhandle_t *directory, const tbs_oid_t *oid,
                                      view_fhandle_t *object, view_vstat_t *vstat) {
    view_find_oid_req_t request{};
    request.dir = *directory;
    tbs_oid_to_uuid(oid, &request.oid);
    view_find_oid_reply_t reply{};
    const tbs_status_t status = view_call::call_current<120>(view, request, reply).status(reply);
    if (status != TBS_ST_OK) return status;
    view_call::map_vstat(view, reply.vstat);
    *object = reply.fhandle;
    *vstat = reply.vstat;
    return status;
}

extern "C" tbs_status_t view_revalidate(view_clnt_h_t *view, const view_fhandle_t *object, view_fhandle_t *fhandle,
                                        view_vstat_t *vstat) {
    view_getattr_req_t request{};
    request.fhandle = *object;
    view_root_reply_t reply{};
    const tbs_status_t status = view_call::call_current<106>(view, request, reply).status(reply);
    if (status != TBS_ST_OK) return status;
    view_call::map_vstat(view, reply.vstat);
    *fhandle = reply.fhandle;
    *vstat = reply.vstat;
    return status;
}

extern "C" tbs_status_t view_readlink(view_clnt_h_t *view, const view_fhandle_t *object, size_t size, u_int *value,
                                      char *buffer) {
    view_readlink_req_t request{};
    request.fhandle = *object;
    request.size = buffer_size(size);
    view_readlink_reply_t reply{};
    if (!decode_into(buffer, size, reply.pname, reply.pname_size)) return TBS_ST_INVALID_ARG;
    const tbs_status_t status = view_call::call<29>(view, request, reply).status(reply);
    if (status == TBS_ST_OK) *value = reply.value;
    return status;
}

extern "C" tbs_status_t view_cltxt(view_clnt_h_t *view, const view_fhandle_t *object, size_t size, u_int *value,
                                   char *buffer, int *flag) {
    const struct timeval wait = view_call::cltxt_timeout();
    return cleartext<12>(view, object, size, value, buffer, flag, &wait);
}

extern "C" tbs_status_t view_cltxt_pname(view_clnt_h_t *view, const view_fhandle_t *object, size_t size,
                                         u_int *value, char *buffer, int *flag) {
    return cleartext<17>(view, object, size, value, buffer, flag, nullptr);
}

extern "C" tbs_status_t view_gpath(view_clnt_h_t *view, const view_fhandle_t *object, int version_extended,
                                   size_t pname_size, char *pname, size_t ext_size, char *ext) {
    view_gpath_req_t request{};
    request.fhandle = *object;
    request.flag = version_extended;
    request.size = buffer_size(pname_size);
    request.ext_size = buffer_size(ext_size);
    view_gpath_reply_t reply{};
    if (!decode_into(pname, pname_size, reply.pname, reply.pname_size) ||
        !decode_into(ext, ext_size, reply.ext, reply.ext_size)) {
        return TBS_ST_INVALID_ARG;
    }
    return view_call::call<15>(view, request, reply).status(reply);
}
