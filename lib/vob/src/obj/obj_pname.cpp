// Object path names through the view server: the prefix of the view, the VOB's mount
// directory, the object's path below the VOB root and its version extension.
#include "vobstorlib/obj_pname.h"

#include <cstdio>
#include <cstring>

#include "../vob_call.h"
#include "../map/vob_ob_peers.h"
#include "obj_rel_internal.h"
#include "kssvclib/strutl.h"
#include "tbssvclib/tbs_pname.h"
#include "vobstorlib/hlink.h"
#include "vobstorlib/map.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/obj_msg.h"
#include "vobstorlib/ver.h"

namespace {

using obj_rel::kSource;
using obj_rel::kTag;

// This is the size of each intermediate path piece built here: view prefix, snapshot root, gpath,
// extension, marker and version identity.
constexpr size_t kPieceSize = 1024;
// This is the buffer size for the current view's tag, which is compared against tag.
constexpr size_t kTagSize = 256;

// These mtypes can be turned into a view path. obj_to_pname_gpath rejects any other with
// VOB_MSG_OP_NOT_SUPPORTED, and obj_get_any_name does not try a path for them.
bool has_pname(vob_mtype_t mtype) {
    switch (mtype) {
    case VOB_MTYPE_DIR_ELEM: case VOB_MTYPE_DIR_VERSION: case VOB_MTYPE_FILE_ELEM: case VOB_MTYPE_DO_VERSION:
    case VOB_MTYPE_SYMLINK: case VOB_MTYPE_VERSION: case VOB_MTYPE_DERIVED_OBJECT: case VOB_MTYPE_BRANCH:
    case VOB_MTYPE_DERIVED_OBJECT_2:
        return true;
    default:
        return false;
    }
}

using obj_rel::call_failed;

// Appends text to buffer; a text that does not fit is an internal error.
tbs_status_t append(size_t size, char *buffer, const char *text) {
    // The text goes at the current terminator with the room that is left. For example, with size
    // 16 and the buffer holding "/vobs" (5 chars), strutl_cpy_buf gets 11 bytes at offset 5.
    const size_t used = std::strlen(buffer);
    if (strutl_cpy_buf(size - used, buffer + used, text) != 0) {
        OB_INT_ERROR(kTag, kSource, TBS_MSG_TOO_LONG);
        return TBS_ST_NAME_TOO_LONG;
    }
    return TBS_ST_OK;
}

// The prefix of the view's paths: the snapshot view's root, or the view root and tag unless
// the view is the process's current view.
void view_prefix(const char *tag, struct view_handle *view, unsigned *flags, char (&prefix)[kPieceSize]) {
    // An empty prefix means the path starts at the VOB's mount directory.
    prefix[0] = '\0';
    // In a snapshot view the prefix is the snapshot root, and TAG_OK is added to the caller's
    // flags, which changes how obj_to_pname_gpath asks for the mount directory.
    if ((*flags & VOB_OBJ_TO_PNAME_WS) != 0) {
        *flags |= VOB_OBJ_TO_PNAME_TAG_OK;
        tbs_oid_t ws_oid{};
        const tbs_uuid_t uuid = view_get_uuid != nullptr ? view_get_uuid(view) : tbs_uuid_t{};
        // If the snapshot root cannot be found, the prefix becomes a readable placeholder; for
        // example, tag "dev" gives "<View dev>".
        if (ws_get_pname_by_view_uuid == nullptr ||
            ws_get_pname_by_view_uuid(&uuid, sizeof prefix, prefix, &ws_oid) != TBS_ST_OK) {
            std::snprintf(prefix, sizeof prefix, "<View %s>", tag);
        }
        return;
    }
    // Unless VIEW_EXT forces one, an object in the process's current view gets no prefix: when the
    // current view's tag equals tag, prefix stays empty.
    if ((*flags & VOB_OBJ_TO_PNAME_VIEW_EXT) == 0 && view_current_view_info != nullptr) {
        char current[kTagSize] = "";
        if (view_current_view_info(current, sizeof current, nullptr, 0, nullptr, 0, nullptr, 0, nullptr) ==
                TBS_ST_OK &&
            std::strcmp(current, tag) == 0) {
            return;
        }
    }
    // Otherwise the prefix is the view root for tag. On failure it is cleared, so the path still
    // starts at the mount directory, and a warning is printed unless QUIET is set.
    const tbs_status_t status = tbs_view_root(prefix, sizeof prefix, tag);
    if (status != TBS_ST_OK) {
        prefix[0] = '\0';
        if ((*flags & VOB_OBJ_TO_PNAME_QUIET) == 0) call_failed(IMSG_WARNING, "tbs_view_root", status);
    }
}

// The view-server path of an object.
tbs_status_t obj_to_pname_gpath(const char *tag, char *buffer, vob_vob_h_t vobh, tbs_dbid_t dbid,
                                struct view_handle *view, unsigned flags, size_t size) {
    constexpr const char *routine = "obj_to_pname_gpath";
    const bool quiet = (flags & VOB_OBJ_TO_PNAME_QUIET) != 0;
    vob_mtype_t mtype = 0;
    if (const tbs_status_t status = map_obj_get_mtype(vobh, dbid, &mtype); status != TBS_ST_OK) return status;
    if (!has_pname(mtype)) {
        tbs_log_int_error(kTag, _vob_vob_msg_table_adr(), VOB_MSG_OP_NOT_SUPPORTED, kSource, __LINE__, 0, routine,
                          utl_mtype_to_str(mtype));
        return TBS_ST_FAILED;
    }
    // obj_to_pname_flags always sets WS_KNOWN before calling here, so arriving without it is an
    // internal error.
    if ((flags & VOB_OBJ_TO_PNAME_WS_KNOWN) == 0) {
        OB_INT_ERROR(kTag, kSource, TBS_MSG_INTERNAL);
        return TBS_ST_FAILED;
    }
    // Each view-server entry point may be null. Without these three no view path can be built, and
    // TBS_ST_NOT_APPLICABLE lets callers tell that apart from a failure.
    if (view_replica_root == nullptr || view_find_oid == nullptr || view_gpath == nullptr) {
        return TBS_ST_NOT_APPLICABLE;
    }
    char prefix[kPieceSize];
    // This must run before the mount-directory lookup, because it may set TAG_OK in the local
    // flags that are passed below.
    view_prefix(tag, view, &flags, prefix);

    const char *mount_dir = nullptr;
    if (const tbs_status_t status =
            map_get_mount_dir_pname(vobh, quiet ? 1 : 0, (flags & VOB_OBJ_TO_PNAME_TAG_OK) != 0 ? 1 : 0, &mount_dir);
        status != TBS_ST_OK) {
        return status;
    }
    // The buffer is built as prefix (skipped when empty or when NO_VIEW_ROOT is set), then mount
    // directory, then the object's path below the VOB root, then an optional extension. Any piece
    // that overflows size ends the build with TBS_ST_NAME_TOO_LONG.
    buffer[0] = '\0';
    if (prefix[0] != '\0' && (flags & VOB_OBJ_TO_PNAME_NO_VIEW_ROOT) == 0) {
        if (const tbs_status_t status = append(size, buffer, prefix); status != TBS_ST_OK) return status;
    }
    if (const tbs_status_t status = append(size, buffer, mount_dir); status != TBS_ST_OK) return status;

    view_fhandle_t root{};
    view_vstat_t vstat{};
    int flag = 0;
    struct timeval time {};
    // The VOB replica's root is resolved in the view. TBS_ST_NOT_FOUND means the VOB is not
    // visible in this view, which is reported with the mount directory, tag and host unless quiet.
    tbs_status_t status = view_replica_root(view, &vobh->vob_oid, &vobh->replica_oid, vobh->host,
                                            vobh->global_stg_pname, vobh->global_stg_pname, 0, &root, &vstat, &flag,
                                            &time);
    if (status == TBS_ST_NOT_FOUND) {
        if (quiet) return TBS_ST_FAILED;
        const char *host = view_get_host != nullptr ? view_get_host(view) : nullptr;
        imsg_print(IMSG_ERROR, _obj_vob_msg_table_adr(), OBJ_MSG_VOB_NOT_IN_VIEW, mount_dir, tag,
                   host != nullptr ? host : "");
        return TBS_ST_FAILED;
    }
    if (status != TBS_ST_OK) return status;
    tbs_oid_t oid{};
    if (status = map_obj_get_oid(vobh, dbid, &oid); status != TBS_ST_OK) return status;
    view_fhandle_t object{};
    // The object is located by its oid under the VOB root found above.
    if (status = view_find_oid(view, &root, &oid, &object, &vstat); status != TBS_ST_OK) {
        if (!quiet) call_failed(IMSG_ERROR, "view_find_oid", status);
        return status;
    }
    char global[kPieceSize] = "";
    char ext[kPieceSize] = "";
    // view_gpath returns the path below the root and a version extension separately; version_ext
    // tells it whether to produce the extension.
    const int version_ext = (flags & VOB_OBJ_TO_PNAME_VERSION_EXT) != 0 ? 1 : 0;
    if (status = view_gpath(view, &object, version_ext, sizeof global, global, sizeof ext, ext); status != TBS_ST_OK) {
        if (!quiet) call_failed(IMSG_ERROR, "view_gpath", status);
        return status;
    }
    // An empty path is the VOB root itself, which is written as "\\.".
    if (status = append(size, buffer, global[0] != '\0' ? global : "\\."); status != TBS_ST_OK) return status;
    // An extension is added whenever the view gives one, and always for directory and file
    // elements, even with an empty ext, so an element's path always ends with what
    // tbs_version_ext_pname builds.
    if (ext[0] != '\0' || mtype == VOB_MTYPE_DIR_ELEM || mtype == VOB_MTYPE_FILE_ELEM) {
        char extended[kPieceSize];
        tbs_version_ext_pname("", ext, sizeof extended, extended);
        if (status = append(size, buffer, extended); status != TBS_ST_OK) return status;
    }
    return TBS_ST_OK;
}


// The scopes of a snapshot view that hold an element, released with the view.
struct Scopes {
    // Holds the scope texts returned by view_ws_get_obj_scopes and frees them through the view on
    // every return from obj_to_pname_ws; copying is deleted so they are freed only once.
    struct view_handle *view;
    char **texts = nullptr;
    unsigned int count = 0;
    explicit Scopes(struct view_handle *holder) : view(holder) {}
    Scopes(const Scopes &) = delete;
    Scopes &operator=(const Scopes &) = delete;
    ~Scopes() {
        if (texts != nullptr && view_ws_free_scopes != nullptr) view_ws_free_scopes(view, texts, count);
    }
};

// What the snapshot layer finds at a pathname of the view.
struct Loaded {
    // The status stays TBS_ST_NOT_FOUND, with the other fields cleared, unless a lookup succeeds.
    tbs_status_t status = TBS_ST_NOT_FOUND;
    tbs_dbid_t version = 0;  // the loaded version's dbid, carried by the object handle
    bool is_slink = false;
    bool is_vob_root = false;
};

// follow is passed as 1 or 0 to view_ws_lookup_pn. obj_to_pname_ws first looks up without
// following, to see whether the path is a symbolic link, and follows only when flags allow it.
Loaded look_up(const char *pname, bool follow) {
    Loaded found;
    if (view_ws_lookup_pn == nullptr) {
        found.status = TBS_ST_NOT_APPLICABLE;
        return found;
    }
    view_fhandle_t object{};
    view_vstat_t vstat{};
    int is_vob_root = 0;
    found.status = view_ws_lookup_pn(pname, follow ? 1 : 0, 1, nullptr, &object, &vstat, nullptr, nullptr, nullptr,
                                     &is_vob_root, nullptr, nullptr, nullptr, 0, nullptr);
    if (found.status == TBS_ST_OK) {
        found.version = object.words[0];
        found.is_slink = vstat.mtype == VOB_MTYPE_SYMLINK;
        found.is_vob_root = is_vob_root != 0;
    }
    return found;
}

// The path of an object inside the snapshot view's own tree: the snapshot root, the load
// scope that holds the element, and for a version not loaded there (or with
// VOB_OBJ_TO_PNAME_VERSION_EXT) the marker and its version identity. 1002 when the element
// is not loaded in the view, or the loaded path reaches another object through a link.
tbs_status_t obj_to_pname_ws(vob_vob_h_t vobh, const char *tag, tbs_dbid_t dbid, struct view_handle *view,
                             unsigned flags, size_t size, char *buffer) {
    vob_mtype_t mtype = 0;
    bool mtype_read = false;
    bool is_version = false;
    // With VER_KNOWN the caller's IS_VER bit decides. Otherwise the mtype is read here, and
    // mtype_read records that it is valid so it is not read again when a link is found.
    if ((flags & VOB_OBJ_TO_PNAME_VER_KNOWN) != 0) {
        is_version = (flags & VOB_OBJ_TO_PNAME_IS_VER) != 0;
    } else {
        if (const tbs_status_t status = map_obj_get_mtype(vobh, dbid, &mtype); status != TBS_ST_OK) return status;
        mtype_read = true;
        is_version = mtype == VOB_MTYPE_VERSION || mtype == VOB_MTYPE_DO_VERSION || mtype == VOB_MTYPE_DIR_VERSION;
    }
    // Load scopes are kept per element, so a version is mapped to its element before the lookup.
    tbs_dbid_t element = dbid;
    if (is_version) {
        if (const tbs_status_t status = ver_get_elem(vobh, dbid, &element); status != TBS_ST_OK) return status;
    }
    tbs_oid_t element_oid{};
    tbs_uuid_t replica{};
    tbs_status_t status = map_obj_get_oid(vobh, element, &element_oid);
    if (status == TBS_ST_OK) status = map_get_replica_uuid(vobh, &replica);
    if (status != TBS_ST_OK) return status;
    if (view_ws_get_obj_scopes == nullptr) return TBS_ST_NOT_APPLICABLE;
    Scopes scopes(view);
    constexpr unsigned kScopeRequest = 5;
    if (status = view_ws_get_obj_scopes(view, &replica, &element_oid, kScopeRequest, &scopes.texts, &scopes.count);
        status != TBS_ST_OK) {
        return status;
    }
    // No scope means the element is not loaded in the snapshot view.
    if (scopes.count == 0 || scopes.texts == nullptr) return TBS_ST_NOT_FOUND;

    // The view-server path is built here only to choose a scope: the first scope text found inside
    // it wins, otherwise the first scope. For example, with scopes "src" and "lib/x" and the path
    // ".../lib/x/f.c", the choice is "lib/x".
    if (status = obj_to_pname_gpath(tag, buffer, vobh, dbid, view, flags, size); status != TBS_ST_OK) return status;
    const char *scope = scopes.texts[0];
    for (unsigned int i = 0; i < scopes.count; ++i) {
        if (scopes.texts[i] != nullptr && std::strstr(buffer, scopes.texts[i]) != nullptr) {
            scope = scopes.texts[i];
            break;
        }
    }
    // A null first scope becomes an empty string so that append has text to copy.
    if (scope == nullptr) scope = "";
    char root[kPieceSize] = "";
    tbs_oid_t ws_oid{};
    const tbs_uuid_t view_uuid = view_get_uuid != nullptr ? view_get_uuid(view) : tbs_uuid_t{};
    status = ws_get_pname_by_view_uuid != nullptr ? ws_get_pname_by_view_uuid(&view_uuid, sizeof root, root, &ws_oid)
                                                  : TBS_ST_NOT_APPLICABLE;
    if (status != TBS_ST_OK) {
        call_failed(IMSG_WARNING, "ws_get_pname_by_view_uuid", status);
        return status;
    }
    // The buffer is rebuilt from scratch as snapshot root plus scope, which discards the
    // view-server path.
    buffer[0] = '\0';
    if (status = append(size, buffer, root); status != TBS_ST_OK) return status;
    if (status = append(size, buffer, scope); status != TBS_ST_OK) return status;

    // Looking up without following shows whether the loaded path is a symbolic link rather than
    // the object.
    Loaded found = look_up(buffer, false);
    if (found.status == TBS_ST_OK && found.is_slink) {
        if (!mtype_read) {
            if (status = map_obj_get_mtype(vobh, dbid, &mtype); status != TBS_ST_OK) return status;
        }
        // When the object is itself a symbolic link, the link's path names it, so the answer is
        // complete with no marker.
        if (mtype == VOB_MTYPE_SYMLINK) return TBS_ST_OK;
        const unsigned follow = VOB_OBJ_TO_PNAME_FOLLOW_SLINK | VOB_OBJ_TO_PNAME_VERSION_EXT;
        // The link is followed only when FOLLOW_SLINK is set and VERSION_EXT is clear; any other
        // combination reports the object as not found at this path.
        if ((flags & follow) != VOB_OBJ_TO_PNAME_FOLLOW_SLINK) return TBS_ST_NOT_FOUND;
        found = look_up(buffer, true);
        // For a version, the followed target must be that exact version, otherwise the path names
        // a different object.
        if (is_version && found.status == TBS_ST_OK && found.version != dbid) return TBS_ST_NOT_FOUND;
    }

    char marker[kPieceSize];
    // The marker is built before NO_VIEW_ROOT rebuilds the buffer, with "\\." in front when the
    // loaded path is a VOB root.
    tbs_version_ext_pname(found.status == TBS_ST_OK && found.is_vob_root ? "\\." : "", "", sizeof marker, marker);
    // With NO_VIEW_ROOT the snapshot root is dropped and the path starts at the scope.
    if ((flags & VOB_OBJ_TO_PNAME_NO_VIEW_ROOT) != 0) {
        buffer[0] = '\0';
        if (status = append(size, buffer, scope); status != TBS_ST_OK) return status;
    }
    // An element or link ends with the bare marker.
    if (!is_version) return append(size, buffer, marker);
    // A version that is the one loaded at this path needs no identity unless VERSION_EXT asks for
    // it; a VOB root still gets "\\.".
    const bool selected = found.status == TBS_ST_OK && found.version == dbid;
    if (selected && (flags & VOB_OBJ_TO_PNAME_VERSION_EXT) == 0) {
        return found.is_vob_root ? append(size, buffer, "\\.") : TBS_ST_OK;
    }
    // Any other version is named by the marker followed by its identity string from ver_get_idstr.
    char identity[kPieceSize] = "";
    if (status = ver_get_idstr(vobh, dbid, sizeof identity, identity); status != TBS_ST_OK) return status;
    if (status = append(size, buffer, marker); status != TBS_ST_OK) return status;
    return append(size, buffer, identity);
}

}  // namespace

extern "C" tbs_status_t obj_to_pname_flags(vob_vob_h_t vobh, tbs_dbid_t dbid, const char *tag,
                                           struct view_handle *view, unsigned flags, size_t size, char *buffer) {
    constexpr const char *routine = "obj_to_pname_flags";
    ob_trace_called(kTag, routine);
    if (vobh == nullptr || dbid == 0 || tag == nullptr || buffer == nullptr || size == 0) {
        return vob_read::invalid_arg(obj_rel::kModule, routine, __LINE__);
    }
    buffer[0] = '\0';
    // Paths are refused while a database transaction is in progress on vobh.
    if (map_db_trans_in_progress(vobh)) {
        tbs_log_int_error(kTag, _vob_vob_msg_table_adr(), VOB_MSG_TRANS_IN_PROGRESS, kSource, __LINE__, 0, routine);
        return TBS_ST_FAILED;
    }
    // opened records a handle opened here from tag. release frees only that one, never a view the
    // caller passed in, and every return after this point goes through release.
    struct view_handle *opened = nullptr;
    if (view == nullptr) {
        if (view_get_handle_by_tag == nullptr) return TBS_ST_NOT_APPLICABLE;
        if (const tbs_status_t status = view_get_handle_by_tag(tag, 1, &opened); status != TBS_ST_OK) {
            call_failed(IMSG_ERROR, "view_get_handle_by_tag", status);
            return status;
        }
        view = opened;
    }
    const auto release = [&](tbs_status_t status) {
        if (opened != nullptr && view_free_handle != nullptr) view_free_handle(opened);
        return status;
    };
    // Snapshot detection runs once and is recorded as WS_KNOWN plus WS, which obj_to_pname_gpath
    // and view_prefix rely on.
    if ((flags & VOB_OBJ_TO_PNAME_WS_KNOWN) == 0) {
        int is_snapshot = 0;
        const tbs_status_t status =
            view_ws_is_ws_view != nullptr ? view_ws_is_ws_view(view, &is_snapshot) : TBS_ST_NOT_APPLICABLE;
        if (status != TBS_ST_OK) {
            call_failed(IMSG_ERROR, "view_ws_is_ws_view", status);
            return release(status);
        }
        flags |= VOB_OBJ_TO_PNAME_WS_KNOWN;
        if (is_snapshot) flags |= VOB_OBJ_TO_PNAME_WS;
    }
    // The snapshot-tree path is tried only when both WS and WS_PATH are set. On failure,
    // WS_FALLBACK clears the buffer and falls through to the view-server path; without it, the
    // snapshot status is returned.
    const unsigned ws_path = VOB_OBJ_TO_PNAME_WS | VOB_OBJ_TO_PNAME_WS_PATH;
    if ((flags & ws_path) == ws_path) {
        const tbs_status_t status = obj_to_pname_ws(vobh, tag, dbid, view, flags, size, buffer);
        if (status == TBS_ST_OK || (flags & VOB_OBJ_TO_PNAME_WS_FALLBACK) == 0) return release(status);
        buffer[0] = '\0';
    }
    return release(obj_to_pname_gpath(tag, buffer, vobh, dbid, view, flags, size));
}

// The integer options are mapped one-to-one onto flag bits, and the view is always opened from
// tag.
extern "C" tbs_status_t obj_to_pname(vob_vob_h_t vobh, tbs_dbid_t dbid, const char *tag, int quiet, int version_ext,
                                     int tag_ok, int view_ext, size_t size, char *buffer) {
    unsigned flags = 0;
    if (quiet) flags |= VOB_OBJ_TO_PNAME_QUIET;
    if (version_ext) flags |= VOB_OBJ_TO_PNAME_VERSION_EXT;
    if (tag_ok) flags |= VOB_OBJ_TO_PNAME_TAG_OK;
    if (view_ext) flags |= VOB_OBJ_TO_PNAME_VIEW_EXT;
    return obj_to_pname_flags(vobh, dbid, tag, nullptr, flags, size, buffer);
}

extern "C" tbs_status_t vob_obj_to_pname_flags(vob_vob_h_t vobh, tbs_dbid_t dbid, const char *tag,
                                               struct view_handle *view, unsigned flags, size_t size, char *buffer) {
    return vob_barrier("vob_obj_to_pname_flags", vobh,
                       [&] { return obj_to_pname_flags(vobh, dbid, tag, view, flags, size, buffer); });
}

// tag_ok and view_ext are fixed at 0, so this form never forces a view extension.
extern "C" tbs_status_t vob_obj_to_pname(vob_vob_h_t vobh, tbs_dbid_t dbid, const char *tag, int quiet,
                                         int version_ext, size_t size, char *buffer) {
    return vob_barrier("vob_obj_to_pname", vobh,
                       [&] { return obj_to_pname(vobh, dbid, tag, quiet, version_ext, 0, 0, size, buffer); });
}

extern "C" tbs_status_t obj_get_any_name(vob_vob_h_t vobh, tbs_dbid_t dbid, const char *tag, int quiet, size_t size,
                                         char *buffer) {
    constexpr const char *routine = "obj_get_any_name";
    vob_read::trace_called(obj_rel::kModule, routine);
    if (vobh == nullptr || dbid == 0 || buffer == nullptr || size == 0) {
        return vob_read::invalid_arg(obj_rel::kModule, routine, __LINE__);
    }
    buffer[0] = '\0';
    vob_mtype_t mtype = 0;
    if (const tbs_status_t status = map_obj_get_mtype(vobh, dbid, &mtype); status != TBS_ST_OK) return status;
    // Choices are tried in order. The listed mtypes use their stored name, a hyperlink uses its id
    // string, and a path-bearing type with a non-empty tag gets a view path with version
    // extension. A VOB gets any VOB name, and everything else gets "?".
    const bool named = (mtype >= 12 && mtype <= 18) || mtype == 20 || mtype == 24 || (mtype >= 27 && mtype <= 44);
    if (named) return map_obj_get_name(vobh, dbid, size, buffer);
    if (mtype == VOB_MTYPE_HLINK) return hlink_get_idstr(vobh, dbid, size, buffer);
    if (has_pname(mtype) && tag != nullptr && tag[0] != '\0') {
        const unsigned flags = VOB_OBJ_TO_PNAME_VERSION_EXT | (quiet ? static_cast<unsigned>(VOB_OBJ_TO_PNAME_QUIET) : 0u);
        return obj_to_pname_flags(vobh, dbid, tag, nullptr, flags, size, buffer);
    }
    const char *name = mtype == VOB_MTYPE_VOB ? map_get_any_vob_name(vobh) : "?";
    // A name of length n needs n+1 bytes with its terminator; for example, size 4 holds "abc" but
    // reports "abcd" as too long.
    if (std::strlen(name) >= size) return vob_read::too_long(obj_rel::kModule, __LINE__);
    std::memcpy(buffer, name, std::strlen(name) + 1);
    return TBS_ST_OK;
}

extern "C" tbs_status_t vob_obj_get_any_name(vob_vob_h_t vobh, tbs_dbid_t dbid, const char *tag, int quiet,
                                             size_t size, char *buffer) {
    return vob_barrier("vob_obj_get_any_name", vobh,
                       [&] { return obj_get_any_name(vobh, dbid, tag, quiet, size, buffer); });
}
