// The calls on objects and names of a dynamic view: status, lookup, objects by oid, fresh
// handles, link texts, cleartext and global pathnames.
#include "tbssvclib/tbs_ids.h"
#include "view_call.h"
#include "view_call_args.h"
#include "viewclilib/view_names.h"
#include "viewclilib/view_obj.h"
#include "vobstorlib/vob_ob.h"

namespace {

using view_args::decode_into;

// view_cltxt and view_cltxt_pname: procedure N with the given wait (null: the handle's).
template <u_int N>
tbs_status_t cleartext(view_clnt_h_t *view, const view_fhandle_t *object, size_t size, u_int *value, char *buffer,
                       int *flag, const struct timeval *timeout) {
    // The request reuses the readlink request type, carrying the object and the caller's room as
    // converted by view_args::size.
    view_readlink_req_t request{};
    request.fhandle = *object;
    request.size = view_args::size(size);
    view_cltxt_reply_t reply{};
    // decode_into binds reply.pname to the caller's buffer of size bytes before the call. If it
    // refuses, no call is made and nothing is written.
    if (!decode_into(buffer, size, reply.pname, reply.pname_size)) return TBS_ST_INVALID_ARG;
    const tbs_status_t status = view_call::call<N>(view, request, reply, timeout).status(reply);
    // value and flag are written only on success; the pathname lands in buffer through the binding
    // above.
    if (status == TBS_ST_OK) {
        *value = reply.value;
        *flag = reply.flag;
    }
    return status;
}

}  // namespace

// Which procedure is used depends on view_call::is_automatic: 131 with its wider reply when true,
// otherwise 108 through call_current.
extern "C" tbs_status_t view_getattr(view_clnt_h_t *view, const view_fhandle_t *object, view_fhandle_t *fhandle,
                                     view_vstat_t *vstat, struct timeval *time, tbs_uuid_t *uuid, u_int *value) {
    bool automatic = false;
    // If the check itself fails, its status is returned before any request is built.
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
        // uuid and value are optional, and only the automatic path fills them. On the other path
        // they are left untouched.
        if (uuid != nullptr) *uuid = reply.uuid;
        if (value != nullptr) *value = reply.value;
        return status;
    }
    view_getattr_reply_t reply{};
    // fhandle, vstat and time are required on both paths.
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
    // A null name or pname is sent as an empty string, so the request never carries a null text.
    request.name = const_cast<char *>(name != nullptr ? name : "");
    request.flags = flags;
    request.pname = const_cast<char *>(pname != nullptr ? pname : "");
    view_lookup_reply_t reply{};
    const view_call::Outcome outcome = view_call::call_current<107>(view, request, reply);
    // value is written as soon as a reply arrived, even when the status derived next is a failure.
    // The other outputs wait for success.
    if (outcome.arrived() && value != nullptr) *value = reply.value;
    const tbs_status_t status = outcome.status(reply);
    if (status != TBS_ST_OK) return status;
    // Callers that want only some of the answers pass null for the rest.
    if (fhandle != nullptr) *fhandle = reply.fhandle;
    if (vstat != nullptr) *vstat = reply.vstat;
    if (second_value != nullptr) *second_value = reply.second_value;
    if (flag != nullptr) *flag = reply.flag;
    if (time != nullptr) *time = reply.time;
    return status;
}

extern "C" tbs_status_t view_find_oid(view_clnt_h_t *view, const view_fhandle_t *directory, const tbs_oid_t *oid,
                                      view_fhandle_t *object, view_vstat_t *vstat) {
    view_find_oid_req_t request{};
    request.dir = *directory;
    // The oid is converted to the uuid form that the request carries.
    tbs_oid_to_uuid(oid, &request.oid);
    view_find_oid_reply_t reply{};
    const tbs_status_t status = view_call::call_current<120>(view, request, reply).status(reply);
    if (status != TBS_ST_OK) return status;
    // map_vstat adjusts the reply's status in place, so the caller receives only the mapped form.
    view_call::map_vstat(view, reply.vstat);
    *object = reply.fhandle;
    *vstat = reply.vstat;
    return status;
}

extern "C" tbs_status_t view_revalidate(view_clnt_h_t *view, const view_fhandle_t *object, view_fhandle_t *fhandle,
                                        view_vstat_t *vstat) {
    // Revalidation reuses the getattr request and reads the answer as a root reply through
    // procedure 106.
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
    request.size = view_args::size(size);
    view_readlink_reply_t reply{};
    // buffer is bound to the reply's pathname before the call. A refused binding returns invalid
    // argument without a call.
    if (!decode_into(buffer, size, reply.pname, reply.pname_size)) return TBS_ST_INVALID_ARG;
    const tbs_status_t status = view_call::call<29>(view, request, reply).status(reply);
    // Only value is copied here, because the link text is already in buffer.
    if (status == TBS_ST_OK) *value = reply.value;
    return status;
}

extern "C" tbs_status_t view_cltxt(view_clnt_h_t *view, const view_fhandle_t *object, size_t size, u_int *value,
                                   char *buffer, int *flag) {
    // view_cltxt fixes its wait with cltxt_timeout. The value lives on this frame, which outlasts
    // the call that uses it.
    const struct timeval wait = view_call::cltxt_timeout();
    return cleartext<12>(view, object, size, value, buffer, flag, &wait);
}

extern "C" tbs_status_t view_cltxt_pname(view_clnt_h_t *view, const view_fhandle_t *object, size_t size,
                                         u_int *value, char *buffer, int *flag) {
    // Procedure 17 with a null wait; otherwise the same as view_cltxt.
    return cleartext<17>(view, object, size, value, buffer, flag, nullptr);
}

extern "C" tbs_status_t view_gpath(view_clnt_h_t *view, const view_fhandle_t *object, int version_extended,
                                   size_t pname_size, char *pname, size_t ext_size, char *ext) {
    view_gpath_req_t request{};
    request.fhandle = *object;
    // version_extended goes to the server as the request's flag.
    request.flag = version_extended;
    request.size = view_args::size(pname_size);
    request.ext_size = view_args::size(ext_size);
    view_gpath_reply_t reply{};
    // Both buffers are bound before the call. If the first binding fails, the second is not
    // attempted and no call is made.
    if (!decode_into(pname, pname_size, reply.pname, reply.pname_size) ||
        !decode_into(ext, ext_size, reply.ext, reply.ext_size)) {
        return TBS_ST_INVALID_ARG;
    }
    // The pathname and extension land in the caller's buffers, and the status is the only other
    // result.
    return view_call::call<15>(view, request, reply).status(reply);
}

namespace {

// The room of a caller's pathname buffer that a call fills without taking its size.
constexpr size_t kPnameBuffer = KS_CANON_PNAME_MAX;

// Sent as the event time when the caller gives none, and passed explicitly by view_wink_in.
constexpr struct timeval kNoTime {};

// A change of a directory through procedure N (its version-8 form to an old server): the
// directory's status, mapped where the call maps, and whether it was modified.
template <u_int N, class Request>
tbs_status_t directory_change(view_clnt_h_t *view, Request &request, view_vstat_t *dir_vstat, int *modified,
                              bool map) {
    // Shared by remove, rmdir, rename, link and wink. map is true only for link and wink, so
    // removals and renames copy the directory status unmapped.
    view_dir_mod_reply_t reply{};
    const tbs_status_t status = view_call::call_current<N>(view, request, reply).status(reply);
    if (status != TBS_ST_OK) return status;
    // map_vstat runs before the copy, so the caller sees the mapped status.
    if (map) view_call::map_vstat(view, reply.vstat);
    *dir_vstat = reply.vstat;
    *modified = reply.modified;
    return status;
}

// view_remove (111) and view_rmdir (113) differ only in procedure.
template <u_int N>
tbs_status_t remove_name(view_clnt_h_t *view, const view_fhandle_t *directory, const char *name,
                         view_vstat_t *dir_vstat, const struct timeval *event_time, int *modified) {
    view_dir_req_t request{};
    request.dir = *directory;
    request.name = view_args::text(name);
    // A null event time becomes kNoTime.
    request.event_time = event_time != nullptr ? *event_time : kNoTime;
    return directory_change<N>(view, request, dir_vstat, modified, false);
}

// view_link (115) and view_wink (123) differ only in procedure. Both send the object, the
// directory and the new name.
template <u_int N>
tbs_status_t link_name(view_clnt_h_t *view, const view_fhandle_t *object, const view_fhandle_t *directory,
                       const char *name, view_vstat_t *dir_vstat, const struct timeval *event_time, int *modified) {
    view_link_req_t request{};
    request.object = *object;
    request.dir = *directory;
    request.name = view_args::text(name);
    request.event_time = event_time != nullptr ? *event_time : kNoTime;
    return directory_change<N>(view, request, dir_vstat, modified, true);
}

// A new object in a directory (mkdir, symlink): its handle and status, the directory's status.
template <u_int N, class Request>
tbs_status_t new_object(view_clnt_h_t *view, Request &request, view_fhandle_t *fhandle, view_vstat_t *vstat,
                        view_vstat_t *dir_vstat, int *modified) {
    // mkdir and symlink both read the symlink reply, whose dir part carries the directory's status
    // and whether it was modified.
    view_symlink_reply_t reply{};
    const tbs_status_t status = view_call::call_current<N>(view, request, reply).status(reply);
    // No output is written on failure.
    if (status != TBS_ST_OK) return status;
    *fhandle = reply.fhandle;
    *vstat = reply.vstat;
    *dir_vstat = reply.dir.vstat;
    *modified = reply.dir.modified;
    return status;
}

// A change of one object (oid kind, meta type): its status, mapped, when asked for.
template <u_int N, class Request>
tbs_status_t object_change(view_clnt_h_t *view, Request &request, view_vstat_t *vstat) {
    view_dir_reply_t reply{};
    const tbs_status_t status = view_call::call_current<N>(view, request, reply).status(reply);
    // vstat is optional; when it is null, the reply's status is neither mapped nor copied.
    if (status == TBS_ST_OK && vstat != nullptr) {
        view_call::map_vstat(view, reply.vstat);
        *vstat = reply.vstat;
    }
    return status;
}

// Used by the promoted, purge-cleartext and save-path calls. Each sends only the object handle and
// returns only the status.
template <u_int N>
tbs_status_t object_only(view_clnt_h_t *view, const view_fhandle_t *object) {
    view_getattr_req_t request{};
    request.fhandle = *object;
    view_null_reply_t reply{};
    return view_call::call<N>(view, request, reply).status(reply);
}

// All four outputs are required, and this is used only for a successful replica-root reply.
template <class Reply>
void copy_root(const Reply &reply, view_fhandle_t *root, view_vstat_t *vstat, int *flag, struct timeval *time) {
    *root = reply.fhandle;
    *vstat = reply.vstat;
    *flag = reply.flag;
    *time = reply.time;
}

}  // namespace

// Unlike view_change_oid and view_change_mtype, the returned status is copied without map_vstat,
// and vstat is required.
extern "C" tbs_status_t view_setattr(view_clnt_h_t *view, const view_fhandle_t *object, const view_set_attr_t *attr,
                                     view_vstat_t *vstat) {
    view_setattr_req_t request{};
    request.fhandle = *object;
    request.attr = *attr;
    view_dir_reply_t reply{};
    const tbs_status_t status = view_call::call_current<109>(view, request, reply).status(reply);
    if (status == TBS_ST_OK) *vstat = reply.vstat;
    return status;
}

extern "C" tbs_status_t view_lookup_ext(view_clnt_h_t *view, const view_fhandle_t *directory, const char *pname,
                                        view_fhandle_t *fhandle, view_vstat_t *vstat, view_name_state_t *name_state,
                                        u_int *value, tbs_uuid_t *uuid, size_t name_size, char *name,
                                        tbs_uuid_t *second_uuid, u_int *second_value) {
    bool automatic = false;
    if (const tbs_status_t status = view_call::is_automatic(view, &automatic); status != TBS_ST_OK) return status;
    view_lookup_ext_req_t request{};
    request.dir = *directory;
    // pname goes out as the request's name, and the looked-up name comes back in the name buffer
    // bound below.
    request.name = view_args::text(pname);
    request.buffer_size = view_args::size(name_size);
    // want_uuid asks for the uuid only when the caller supplied somewhere to put it.
    request.want_uuid = uuid != nullptr ? 1 : 0;
    // Shared by both reply types. It maps the status first, then copies the required handle,
    // status and name state, and the optional value and uuid.
    const auto copy = [&](auto &reply) {
        view_call::map_vstat(view, reply.vstat);
        *fhandle = reply.fhandle;
        *vstat = reply.vstat;
        *name_state = reply.name_state;
        if (value != nullptr) *value = reply.value;
        if (uuid != nullptr) *uuid = reply.uuid;
    };
    if (automatic) {
        view_lookup_ext_v9plus_reply_t reply{};
        // Each path binds the name buffer to its own reply before the call; a refused binding
        // returns invalid argument.
        if (!decode_into(name, name_size, reply.name, reply.name_size)) return TBS_ST_INVALID_ARG;
        const tbs_status_t status = view_call::call<132>(view, request, reply).status(reply);
        if (status != TBS_ST_OK) return status;
        copy(reply);
        // The second uuid and value exist only in the automatic reply. On the other path they are
        // left untouched.
        if (second_uuid != nullptr) *second_uuid = reply.second_uuid;
        if (second_value != nullptr) *second_value = reply.second_value;
        return status;
    }
    view_lookup_ext_reply_t reply{};
    if (!decode_into(name, name_size, reply.name, reply.name_size)) return TBS_ST_INVALID_ARG;
    // The other path goes through call_current with procedure 121.
    const tbs_status_t status = view_call::call_current<121>(view, request, reply).status(reply);
    if (status == TBS_ST_OK) copy(reply);
    return status;
}

extern "C" tbs_status_t view_change_oid(view_clnt_h_t *view, const view_fhandle_t *object, int value,
                                        view_vstat_t *vstat) {
    view_change_oid_req_t request{};
    request.fhandle = *object;
    request.value = value;
    return object_change<118>(view, request, vstat);
}

extern "C" tbs_status_t view_change_mtype(view_clnt_h_t *view, const view_fhandle_t *object, vob_mtype_t mtype,
                                          view_vstat_t *vstat) {
    view_change_mtype_req_t request{};
    request.fhandle = *object;
    // The meta type is sent as a 32-bit signed value in the request's value field.
    request.value = static_cast<int32_t>(mtype);
    return object_change<117>(view, request, vstat);
}

// The unnamed pointer parameter is not used.
extern "C" tbs_status_t view_create(view_clnt_h_t *view, const view_fhandle_t *directory, const char *name,
                                    const view_set_attr_t *attr, u_int value, view_fhandle_t *fhandle,
                                    view_vstat_t *vstat, char *pname, void *, view_vstat_t *dir_vstat,
                                    const struct timeval *event_time, int *modified) {
    view_create_req_t request{};
    request.dir = *directory;
    request.name = view_args::text(name);
    request.attr = *attr;
    request.value = value;
    request.event_time = event_time != nullptr ? *event_time : kNoTime;
    view_create_reply_t reply{};
    // pname has no size argument, so its binding assumes room for kPnameBuffer bytes, and the
    // caller's buffer must be that large.
    if (!decode_into(pname, kPnameBuffer, reply.pname, reply.pname_size)) return TBS_ST_INVALID_ARG;
    const tbs_status_t status = view_call::call_current<110>(view, request, reply).status(reply);
    // On failure none of the four outputs is written.
    if (status != TBS_ST_OK) return status;
    *fhandle = reply.fhandle;
    *vstat = reply.vstat;
    *dir_vstat = reply.dir.vstat;
    *modified = reply.dir.modified;
    return status;
}

extern "C" tbs_status_t view_mkdir(view_clnt_h_t *view, const view_fhandle_t *directory, const char *name,
                                   const view_set_attr_t *attr, view_fhandle_t *fhandle, view_vstat_t *vstat,
                                   view_vstat_t *dir_vstat, const struct timeval *event_time, int *modified) {
    view_mkdir_req_t request{};
    request.dir = *directory;
    request.name = view_args::text(name);
    request.attr = *attr;
    request.event_time = event_time != nullptr ? *event_time : kNoTime;
    // mkdir shares new_object with symlink; the reply carries the new object's handle and status
    // as well as the parent's.
    return new_object<112>(view, request, fhandle, vstat, dir_vstat, modified);
}

extern "C" tbs_status_t view_symlink(view_clnt_h_t *view, const view_fhandle_t *directory, const char *name,
                                     const view_set_attr_t *attr, const char *text, view_fhandle_t *fhandle,
                                     view_vstat_t *vstat, view_vstat_t *dir_vstat, const struct timeval *event_time,
                                     int *modified) {
    view_symlink_req_t request{};
    request.dir = *directory;
    request.name = view_args::text(name);
    // text is the link's contents, sent alongside the name.
    request.text = view_args::text(text);
    request.attr = *attr;
    request.event_time = event_time != nullptr ? *event_time : kNoTime;
    return new_object<116>(view, request, fhandle, vstat, dir_vstat, modified);
}

extern "C" tbs_status_t view_remove(view_clnt_h_t *view, const view_fhandle_t *directory, const char *name,
                                    view_vstat_t *dir_vstat, const struct timeval *event_time, int *modified) {
    return remove_name<111>(view, directory, name, dir_vstat, event_time, modified);
}

extern "C" tbs_status_t view_rmdir(view_clnt_h_t *view, const view_fhandle_t *directory, const char *name,
                                   view_vstat_t *dir_vstat, const struct timeval *event_time, int *modified) {
    return remove_name<113>(view, directory, name, dir_vstat, event_time, modified);
}

extern "C" tbs_status_t view_rename(view_clnt_h_t *view, const view_fhandle_t *from_directory, const char *from_name,
                                    const view_fhandle_t *to_directory, const char *to_name, view_vstat_t *dir_vstat,
                                    const struct timeval *event_time, int *modified) {
    view_rename_req_t request{};
    request.from_dir = *from_directory;
    request.from_name = view_args::text(from_name);
    request.to_dir = *to_directory;
    request.to_name = view_args::text(to_name);
    // A rename sends both directory and name pairs but returns one directory status, copied
    // unmapped.
    request.event_time = event_time != nullptr ? *event_time : kNoTime;
    return directory_change<114>(view, request, dir_vstat, modified, false);
}

extern "C" tbs_status_t view_link(view_clnt_h_t *view, const view_fhandle_t *object, const view_fhandle_t *directory,
                                  const char *name, view_vstat_t *dir_vstat, const struct timeval *event_time,
                                  int *modified) {
    return link_name<115>(view, object, directory, name, dir_vstat, event_time, modified);
}

extern "C" tbs_status_t view_wink(view_clnt_h_t *view, const view_fhandle_t *object, const view_fhandle_t *directory,
                                  const char *name, view_vstat_t *dir_vstat, const struct timeval *event_time,
                                  int *modified) {
    return link_name<123>(view, object, directory, name, dir_vstat, event_time, modified);
}

extern "C" tbs_status_t view_wink_in(view_clnt_h_t *view, const view_fhandle_t *directory, const char *name,
                                     const tbs_oid_t *oid) {
    view_fhandle_t object{};
    view_vstat_t vstat{};
    // The object is first found by oid in the same directory. A failed lookup returns its status,
    // and no wink is attempted.
    if (const tbs_status_t status = view_find_oid(view, directory, oid, &object, &vstat); status != TBS_ST_OK) {
        return status;
    }
    view_vstat_t dir_vstat{};
    int modified = 0;
    // The found object is winked in under name with kNoTime as its event time. The directory
    // status and modified flag are discarded.
    return view_wink(view, &object, directory, name, &dir_vstat, &kNoTime, &modified);
}

extern "C" tbs_status_t view_white_out(view_clnt_h_t *view, const view_fhandle_t *directory, const char *name,
                                       int value) {
    // The directory and name go in the nested arg, with value alongside.
    view_white_out_req_t request{};
    request.arg.fhandle = *directory;
    request.arg.name = view_args::text(name);
    request.value = value;
    view_null_reply_t reply{};
    return view_call::call<36>(view, request, reply).status(reply);
}

extern "C" tbs_status_t view_unwhite_out(view_clnt_h_t *view, const view_fhandle_t *directory, const char *name) {
    // Unwhite-out sends just the directory and name through procedure 37, with no value.
    view_valid_time_get_req_t request{};
    request.arg.fhandle = *directory;
    request.arg.name = view_args::text(name);
    view_null_reply_t reply{};
    return view_call::call<37>(view, request, reply).status(reply);
}

extern "C" tbs_status_t view_do_promoted(view_clnt_h_t *view, const view_fhandle_t *object) {
    return object_only<43>(view, object);
}

extern "C" tbs_status_t view_do_purge_cltxt(view_clnt_h_t *view, const view_fhandle_t *object) {
    return object_only<44>(view, object);
}

extern "C" tbs_status_t view_vob_save_path(view_clnt_h_t *view, const view_fhandle_t *object) {
    return object_only<45>(view, object);
}

extern "C" tbs_status_t view_vob_get_path(view_clnt_h_t *view, const tbs_uuid_t *vob, size_t name_size, char *name,
                                          size_t size, char *pname) {
    view_vob_get_path_req_t request{};
    request.vob = *vob;
    request.name_size = view_args::size(name_size);
    request.size = view_args::size(size);
    view_vob_get_path_reply_t reply{};
    // Two buffers are bound, the name and the pathname, each with its own room that is also sent
    // in the request.
    if (!decode_into(name, name_size, reply.name, reply.name_size) ||
        !decode_into(pname, size, reply.pname, reply.pname_size)) {
        return TBS_ST_INVALID_ARG;
    }
    return view_call::call<50>(view, request, reply).status(reply);
}

extern "C" tbs_status_t view_vob_rm_path(view_clnt_h_t *view, const tbs_uuid_t *vob) {
    view_vob_rm_path_req_t request{};
    request.vob = *vob;
    view_null_reply_t reply{};
    return view_call::call<51>(view, request, reply).status(reply);
}

extern "C" tbs_status_t view_vob_recover_object(view_clnt_h_t *view, const tbs_uuid_t *vob, const tbs_uuid_t *oid,
                                                const char *name, size_t size, char *pname) {
    view_vob_recover_object_req_t request{};
    request.vob = *vob;
    request.oid = *oid;
    request.name = view_args::text(name);
    request.size = view_args::size(size);
    // The recovered pathname comes back through the readlink reply type, bound to pname.
    view_readlink_reply_t reply{};
    if (!decode_into(pname, size, reply.pname, reply.pname_size)) return TBS_ST_INVALID_ARG;
    return view_call::call<52>(view, request, reply).status(reply);
}

extern "C" tbs_status_t view_replica_root_ext(view_clnt_h_t *view, const tbs_uuid_t *vob, const tbs_uuid_t *replica,
                                              const char *name, const char *text, const char *pname,
                                              const char *vob_tag, int kind, view_fhandle_t *root,
                                              view_vstat_t *vstat, u_int *value_1063, int *flag,
                                              struct timeval *time) {
    bool automatic = false;
    if (const tbs_status_t status = view_call::is_automatic(view, &automatic); status != TBS_ST_OK) return status;
    view_getattr_reply_t reply{};
    // Filled by whichever branch runs, so the status and arrival checks below see one outcome.
    view_call::Outcome outcome;
    // The automatic path also sends the VOB tag, through procedure 124. The other path omits it
    // and uses procedure 105 through call_current.
    if (automatic) {
        view_replica_root_v9plus_req_t request{};
        request.vob = *vob;
        request.replica = *replica;
        request.name = view_args::text(name);
        request.text = view_args::text(text);
        request.vob_tag = view_args::text(vob_tag);
        request.kind = kind;
        request.pname = view_args::text(pname);
        outcome = view_call::call<124>(view, request, reply);
    } else {
        view_replica_root_req_t request{};
        request.vob = *vob;
        request.replica = *replica;
        request.name = view_args::text(name);
        request.text = view_args::text(text);
        request.kind = kind;
        request.pname = view_args::text(pname);
        outcome = view_call::call_current<105>(view, request, reply);
    }
    const tbs_status_t status = outcome.status(reply);
    // value_1063 is written only when the status is no permission, a reply arrived and the caller
    // gave a pointer; otherwise it is left untouched.
    if (status == TBS_ST_NO_PERMISSION && outcome.arrived() && value_1063 != nullptr) *value_1063 = reply.value;
    // The root outputs are written only on success.
    if (status == TBS_ST_OK) copy_root(reply, root, vstat, flag, time);
    return status;
}

extern "C" tbs_status_t view_replica_root(view_clnt_h_t *view, const tbs_oid_t *vob_oid, const tbs_uuid_t *replica_uuid,
                                          const char *host, const char *global_stg_pname, const char *pname, int kind,
                                          view_fhandle_t *root, view_vstat_t *vstat, int *flag,
                                          struct timeval *time) {
    bool automatic = false;
    if (const tbs_status_t status = view_call::is_automatic(view, &automatic); status != TBS_ST_OK) return status;
    // The tag stays empty unless the handle is automatic, and the non-automatic path of
    // view_replica_root_ext does not send it anyway.
    char tag[kPnameBuffer] = "";
    if (automatic) {
        vob_vob_h_t vobh = nullptr;
        // vob_ob_register_replica_from_rgy yields the VOB handle whose tag is read next. Either
        // failure returns before any view call.
        if (const tbs_status_t status = vob_ob_register_replica_from_rgy(replica_uuid, 0, nullptr, 0, 0, &vobh);
            status != TBS_ST_OK) {
            return status;
        }
        if (const tbs_status_t status = vob_ob_get_tag(vobh, 0, sizeof tag, tag); status != TBS_ST_OK) return status;
    }
    tbs_uuid_t vob{};
    // The oid is converted to the uuid that the extended call takes.
    tbs_oid_to_uuid(vob_oid, &vob);
    // host and global_stg_pname fill the name and text of the extended call, and value_1063 is not
    // asked for.
    return view_replica_root_ext(view, &vob, replica_uuid, host, global_stg_pname, pname, tag, kind, root, vstat,
                                 nullptr, flag, time);
}
