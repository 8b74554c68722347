// Pathname lookups in snapshot views without the file-system driver: the walk of a pathname
// through the view server's name lookups, from VOB to VOB, with hijacked and view-private
// files recognised on the local disk; and cleartext handles.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "kssvclib/fileutl.h"
#include "kssvclib/fileutl_tmpfile.h"
#include "kssvclib/imsg.h"
#include "ntcompatlib/unix_nt.h"
#include "tbssvclib/tbs_fstat.h"
#include "tbssvclib/tbs_ids.h"
#include "tbssvclib/tbs_msg.h"
#include "tbssvclib/tbs_pname.h"
#include "viewclilib/view_clnt.h"
#include "viewclilib/view_clnt_cache.h"
#include "viewclilib/view_dos.h"
#include "viewclilib/view_names.h"
#include "viewclilib/view_obj.h"
#include "viewclilib/view_vstat.h"
#include "viewclilib/view_ws_state.h"
#include "viewclilib/view_ws_xfer.h"
#include "vobstorlib/vob_nsdir.h"
#include "vobstorlib/vob_ob.h"
#include "vobstorlib/vob_obj.h"
#include "vobstorlib/vob_utl_client.h"
#include "ws_handle.h"
#include "xdrlib/rgy.h"

// Object identifier given to every local file reported as view-private (see view_private).
extern "C" const tbs_oid_t WS_OID_WS_PVT = {
    {0x77, 0x73, 0x5f, 0x70, 0x76, 0x74, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}};

namespace {

using ws_internal::kTag;

// Size of the pathname buffers; a text must be shorter than this to leave room for its zero.
constexpr std::size_t kPnameSize = 1024;
// Bounds the components walked in one VOB, link expansions included: each expansion uses a step,
// so a loop of links ends with kTooManySteps.
constexpr int kMaxSteps = 100;
// Bounds how many times lookup_pn_ext moves from one VOB into another.
constexpr int kMaxCrossings = 20;
constexpr tbs_status_t kTooManySteps = 1083;
constexpr vob_mtype_t kMtypeDirElement = 2;
constexpr vob_mtype_t kMtypeDirVersion = 3;
constexpr vob_mtype_t kMtypeFileElement = 5;
constexpr vob_mtype_t kMtypeDoVersion = 6;
constexpr vob_mtype_t kMtypeSymlink = 7;
constexpr vob_mtype_t kMtypeVersion = 8;
constexpr vob_mtype_t kMtypeViewPrivate = 19;
constexpr int kLookupExtended = 1;           // lookup flag: the name is a version-extended name
constexpr unsigned int kAskTheVob = 0x20;    // a missing name the VOB may still know

bool is_sep(char c) { return c == '\\' || c == '/'; }

// The extended naming symbol, asked once.
const std::string &extended_symbol() {
    // Computed on the first call only: what tbs_version_ext_pname gives for an empty name, at most
    // 15 bytes.
    static const std::string symbol = [] {
        char buffer[16] = "";
        tbs_version_ext_pname("", nullptr, sizeof buffer, buffer);
        return std::string(buffer);
    }();
    return symbol;
}

template <class T>
void put(T *out, const T &value) {
    // Writes only to outputs that are given, so every output parameter of the lookups may be null.
    if (out != nullptr) *out = value;
}

tbs_status_t copy_text(const std::string &text, std::size_t size, char *buffer) {
    // A null buffer means the text is not wanted. The text must leave room for its zero; e.g. size
    // 8 takes at most 7 characters.
    if (buffer == nullptr) return TBS_ST_OK;
    if (text.size() >= size) return ws_internal::too_long(kTag, __FILE__, __LINE__);
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return TBS_ST_OK;
}

bool same_object(const view_fhandle_t &a, const view_fhandle_t &b) {
    // Only the UUID and the second word are compared; the other words, such as the bit read from
    // words[3], do not count.
    return tbs_uuid_eq(&a.uuid, &b.uuid) && a.words[1] == b.words[1];
}

// What one walk reports besides the object.
struct Walk {
    // Filled by lookup_pn_internal and lookup_pn_ext, and passed to the caller by hand_out.
    view_fhandle_t object{};
    view_fhandle_t parent{};
    view_fhandle_t vob_root{};
    view_vstat_t vstat{};
    tbs_oid_t vob_oid{};
    tbs_uuid_t replica{};
    // Set from followed, or from the low bit of the object handle's words[3].
    bool is_link = false;
    bool is_vob_root = false;
    // Set when the last component was a symbolic link that was followed.
    bool followed = false;
    // The last component as written, with any extended naming symbol still attached.
    std::string leaf;
    std::string *realpath = nullptr;  // the view-relative pathname as resolved, or none
    // The name cache's extra outputs of the last component, when wanted.
    bool want_extra = false;
    view_name_state_t name_state{};
    unsigned int value = 0;
    tbs_uuid_t uuid{};
};

// Drops the last component of a real path.
void drop_last(std::string &path) {
    // A path with no separator becomes empty; e.g. "a\\b" becomes "a" and "a" becomes "".
    const size_t last = path.find_last_of("\\/");
    path.erase(last == std::string::npos ? 0 : last);
}

// The part of pname that names the VOB root, given the rest after the VOB's prefix.
tbs_status_t determine_vob_root(const std::string &pname, const std::string &rest, std::string &out) {
    // With rest ".", pname names the root itself. Otherwise the root is pname without rest's
    // length; e.g. pname "vobs\\src\\x.c" and rest "x.c" give "vobs\\src\\", trimmed to
    // "vobs\\src". A rest at least as long as pname gives TBS_ST_INVALID_ARG.
    if (rest == ".") {
        out = pname;
    } else {
        if (rest.size() >= pname.size()) return TBS_ST_INVALID_ARG;
        out = pname.substr(0, pname.size() - rest.size());
    }
    while (!out.empty() && is_sep(out.back())) out.pop_back();
    return TBS_ST_OK;
}

// A name the view does not have, looked up in the VOB itself for its element.
void element_from_vob(const view_fhandle_t &directory, const std::string &name, view_vstat_t &vstat) {
    // Each step either succeeds or stops quietly, leaving elem_oid as the caller set it. Only a
    // file or directory element fills it.
    vob_vob_h_t vobh = nullptr;
    if (vob_ob_register_replica(&directory.uuid, nullptr, nullptr, nullptr, 1, &vobh) != TBS_ST_OK) return;
    tbs_dbid_t object = 0;
    if (vob_nsdir_lookup_obj(vobh, directory.words[0], name.c_str(), &object) != TBS_ST_OK) return;
    vob_mtype_t mtype = 0;
    if (vob_obj_get_mtype(vobh, object, &mtype) != TBS_ST_OK) return;
    if (mtype == kMtypeFileElement || mtype == kMtypeDirElement) vob_obj_get_oid(vobh, object, &vstat.elem_oid);
}

// The walk inside one VOB, from start. On leaving the VOB through ".." at its root, *left is
// set and remaining holds what follows.
tbs_status_t lookup_pn_one_vob(view_clnt_h_t *view, const view_fhandle_t &start, std::string pname, bool follow,
                               bool extended, Walk &walk, bool *left, std::string &remaining) {
    *left = false;
    view_fhandle_t current = start;
    // A one-component name therefore reports start as its parent.
    walk.parent = start;
    walk.leaf.clear();
    size_t at = pname.find_first_not_of("\\/");
    // An empty name, or one made only of separators, names start itself, with an empty leaf.
    if (at == std::string::npos) {
        walk.object = start;
        return TBS_ST_OK;
    }
    for (int step = 0; step < kMaxSteps; ++step) {
        const size_t end = std::min(pname.find_first_of("\\/", at), pname.size());
        std::string component = pname.substr(at, end - at);
        const size_t next = pname.find_first_not_of("\\/", end);
        const bool last = next == std::string::npos;
        // Each component must fit a leaf buffer with its zero.
        if (component.size() >= FILEUTL_MAX_LEAF) return ws_internal::too_long(kTag, __FILE__, __LINE__);
        walk.leaf = component;
        if (walk.realpath != nullptr) {
            // The real path follows the name as written: ".." drops a component, "." is skipped,
            // and anything else is appended after a backslash.
            if (component == "..") {
                drop_last(*walk.realpath);
            } else if (component != ".") {
                *walk.realpath += walk.realpath->empty() ? component : "\\" + component;
                if (walk.realpath->size() >= kPnameSize) return ws_internal::too_long(kTag, __FILE__, __LINE__);
            }
        }
        const std::string &symbol = extended_symbol();
        // A component ending in the symbol loses it, and every lookup from here on is extended,
        // because extended carries across iterations. Names of two characters or fewer, such as
        // "..", are never taken as extended.
        if (component.size() > 2 && component.size() > symbol.size() &&
            component.compare(component.size() - symbol.size(), symbol.size(), symbol) == 0) {
            component.erase(component.size() - symbol.size());
            extended = true;
        }
        // ".." at the current VOB's root leaves the VOB. As the last component there is nothing to
        // hand on, so it answers TBS_ST_NOT_APPLICABLE. Otherwise the text after the separators
        // that follow ".." goes back through remaining.
        if (component == ".." && same_object(current, walk.vob_root)) {
            // Out of the VOB: the rest goes to the caller.
            if (last) return TBS_ST_NOT_APPLICABLE;
            remaining = pname.substr(next);
            if (remaining.size() >= kPnameSize) return ws_internal::too_long(kTag, __FILE__, __LINE__);
            *left = true;
            return TBS_ST_OK;
        }
        view_fhandle_t found{};
        unsigned int value = 0;
        unsigned int second_value = 0;
        int flag = 0;
        struct timeval time {};
        tbs_status_t status = TBS_ST_OK;
        if (extended) {
            status = view_clnt_cache_name_lookup(view, &current, component.c_str(), kLookupExtended, nullptr, &found,
                                                 &walk.vstat, &second_value, &flag, &value, &time);
            // The extended lookup does not supply the extra outputs, so they are reset to empty
            // values.
            if (last && walk.want_extra) {
                walk.name_state = view_name_state_t{};
                walk.value = 0;
                walk.uuid = TBS_UUID_NULL;
            }
        } else if (last && walk.want_extra) {
            char name[FILEUTL_MAX_LEAF];
            // The returned name buffer is not used afterwards.
            status = view_clnt_cache_name_lookup_ext(view, &current, component.c_str(), &found, &walk.vstat,
                                                     &walk.name_state, &walk.value, &walk.uuid, sizeof name, name);
        } else {
            status = view_clnt_cache_name_lookup(view, &current, component.c_str(), 0, nullptr, &found, &walk.vstat,
                                                 &second_value, &flag, &value, &time);
        }
        // The view server answers a missing name with 1052 (the stand-in with 1002).
        if (status == TBS_ST_NOT_FOUND) status = TBS_ST_NO_SUCH_FILE;
        if (status == TBS_ST_NO_SUCH_FILE) {
            // The directory the name is missing from.
            walk.parent = current;
            walk.vstat.elem_oid = TBS_OID_NULL;
            if ((value & kAskTheVob) != 0) element_from_vob(current, component, walk.vstat);
            return status;
        }
        if (status != TBS_ST_OK) return status;
        // A link in the middle is always expanded, and a link at the end only with follow. A
        // target starting with a separator fails as missing. The target is followed by the rest of
        // the name, and the walk restarts from the directory holding the link, so current does not
        // move. The real path drops the link's name appended above.
        if (walk.vstat.mtype == kMtypeSymlink && (!last || follow)) {
            char text[kPnameSize];
            unsigned int length = 0;
            status = view_readlink(view, &found, sizeof text, &length, text);
            if (status != TBS_ST_OK) return status;
            if (is_sep(text[0])) return TBS_ST_NO_SUCH_FILE;
            std::string expanded = text;
            if (!last) {
                expanded += "\\" + pname.substr(next);
            } else {
                walk.followed = true;
            }
            if (expanded.size() >= kPnameSize) return ws_internal::too_long(kTag, __FILE__, __LINE__);
            if (walk.realpath != nullptr) drop_last(*walk.realpath);
            // Again from the directory that holds the link.
            pname = expanded;
            at = pname.find_first_not_of("\\/");
            if (at == std::string::npos) {
                walk.object = current;
                return TBS_ST_OK;
            }
            continue;
        }
        // The directory that held the component becomes the parent before the walk descends.
        walk.parent = current;
        current = found;
        if (last) {
            walk.object = current;
            return TBS_ST_OK;
        }
        at = next;
    }
    // Reached after kMaxSteps components or expansions without an end.
    return kTooManySteps;
}

// The walk from start below the VOB root, crossing into other VOBs through "..".
tbs_status_t lookup_pn_ext(view_clnt_h_t *view, const view_fhandle_t &vob_root, const view_fhandle_t &start,
                           const char *pname, bool follow, Walk &walk) {
    // Each pass walks one VOB. When the walk leaves through "..", view_lookup_vob_root resolves
    // the remaining text as a pathname under a VOB prefix, and the next pass starts at that VOB's
    // root with the rest below it.
    if (std::strlen(pname) >= kPnameSize) return ws_internal::too_long(kTag, __FILE__, __LINE__);
    std::string path = pname;
    view_fhandle_t from = start;
    walk.vob_root = vob_root;
    walk.is_vob_root = false;
    for (int crossing = 0; crossing < kMaxCrossings; ++crossing) {
        bool left = false;
        std::string remaining;
        const tbs_status_t status = lookup_pn_one_vob(view, from, path, follow, false, walk, &left, remaining);
        if (status != TBS_ST_OK) return status;
        if (!left) {
            // Decided only when the walk ends inside a VOB.
            walk.is_link = walk.followed || (walk.object.words[3] & 1u) != 0;
            walk.is_vob_root = same_object(walk.object, walk.vob_root);
            return TBS_ST_OK;
        }
        char rest[kPnameSize];
        int flags = 0;
        view_fhandle_t root{};
        const tbs_status_t found = view_lookup_vob_root(view, remaining.c_str(), &walk.vob_oid, &walk.replica, &root,
                                                        &walk.vstat, &flags, sizeof rest, rest);
        // A remaining text that names no VOB fails the whole walk, with the element identifier
        // cleared.
        if (found != TBS_ST_OK) {
            walk.vstat.elem_oid = TBS_OID_NULL;
            return found;
        }
        if (walk.realpath != nullptr) {
            std::string prefix;
            if (determine_vob_root(remaining, rest, prefix) != TBS_ST_OK) return TBS_ST_INVALID_ARG;
            // The new VOB's root below the part of the real path walked so far.
            std::string joined = *walk.realpath;
            // The new VOB's prefix is appended after a backslash, or directly when either part is
            // empty; e.g. "a" and "vobs\\b" give "a\\vobs\\b".
            joined += joined.empty() || prefix.empty() ? prefix : "\\" + prefix;
            *walk.realpath = joined;
        }
        walk.vob_root = root;
        from = root;
        path = rest;
    }
    return kTooManySteps;
}

// The local file's status; with case_check also its true name's letter case must match.
bool get_fstat(tbs_fstat_db_t &status, const std::string &local, const char *root, bool follow, bool case_check) {
    // The case check works on true names. Each name is stripped of its own root's length, and the
    // rest of local is compared with the rest of its true name through fileutl_pname_equal. A
    // failure to get either true name counts as no match.
    if (tbs_get_fstat_db(local.c_str(), follow ? TBS_FSTAT_FOLLOW : TBS_FSTAT_NOFOLLOW, &status, nullptr) != 0) {
        return false;
    }
    if (!case_check) return true;
    char true_pn[kPnameSize];
    char true_root[kPnameSize];
    if (fileutl_get_true_pn(local.c_str(), sizeof true_pn, true_pn) != TBS_ST_OK ||
        fileutl_get_true_pn(root, sizeof true_root, true_root) != TBS_ST_OK) {
        return false;
    }
    const std::string wanted = local.substr(std::min(local.size(), std::strlen(root)));
    const std::string actual = std::string(true_pn).substr(std::min(std::strlen(true_pn), std::strlen(true_root)));
    return fileutl_pname_equal(wanted.c_str(), actual.c_str()) != 0;
}

// The object as a view-private file of the snapshot view.
void view_private(Walk &walk, const tbs_fstat_db_t &local) {
    // Everything view-related is dropped: handles are zeroed, and hand_out also reports a zero VOB
    // root for this type.
    walk.vstat = view_vstat_t{};
    walk.vstat.fstat = local;
    walk.vstat.mtype = kMtypeViewPrivate;
    walk.vstat.obj_oid = WS_OID_WS_PVT;
    walk.object = view_fhandle_t{};
    walk.parent = view_fhandle_t{};
    walk.is_link = false;
    walk.is_vob_root = false;
    walk.leaf.clear();
}

// The common body of the snapshot lookups.
tbs_status_t lookup_pn_internal(ws_h_t *handle, const char *rel_pname, bool follow, bool no_hijack_check,
                                Walk &walk) {
    // Order: build the local disk name, find the VOB whose prefix starts rel_pname, walk below its
    // root, then check the result against the disk. A name under no VOB that exists on disk gives
    // TBS_ST_NOT_APPLICABLE.
    if (handle == nullptr || rel_pname == nullptr) return TBS_ST_FAILED;
    if (handle->view_h == nullptr) {
        ws_internal::internal_error(kTag, __FILE__, __LINE__, "snapshot view handle without a view handle.\n");
        return TBS_ST_FAILED;
    }
    view_clnt_h_t *view = handle->view_h;
    char local[kPnameSize];
    // A result of at least the buffer size means the joined name did not fit.
    if (std::snprintf(local, sizeof local, "%s\\%s", handle->root_pname, rel_pname) >= static_cast<int>(sizeof local)) {
        return ws_internal::too_long(kTag, __FILE__, __LINE__);
    }
    char rest[kPnameSize];
    int flags = 0;
    view_fhandle_t root{};
    tbs_status_t status = view_lookup_vob_root(view, rel_pname, &walk.vob_oid, &walk.replica, &root, &walk.vstat,
                                               &flags, sizeof rest, rest);
    if (status == TBS_ST_NO_SUCH_FILE) {
        // A local file outside every VOB.
        return fileutl_exists(local, 0) != 0 ? TBS_ST_NOT_APPLICABLE : status;
    }
    if (status != TBS_ST_OK) return status;
    if (walk.realpath != nullptr) {
        // The real path starts as the part of rel_pname that names the VOB root.
        if (determine_vob_root(rel_pname, rest, *walk.realpath) != TBS_ST_OK) return TBS_ST_INVALID_ARG;
    }
    status = lookup_pn_ext(view, root, root, rest, follow, walk);
    if (status == TBS_ST_OK) {
        const vob_mtype_t mtype = walk.vstat.mtype;
        if (mtype == kMtypeDirVersion || mtype == kMtypeDoVersion || mtype == kMtypeSymlink ||
            mtype == kMtypeVersion) {
            // With no_hijack_check, or for a link, the view's answer stands. A version missing on
            // disk also keeps the view's answer.
            if (no_hijack_check || walk.is_link) return TBS_ST_OK;
            tbs_fstat_db_t on_disk{};
            // The lookup follows links with follow set; the status call's flag has the other sense.
            if (tbs_get_fstat_db(local, follow ? TBS_FSTAT_FOLLOW : TBS_FSTAT_NOFOLLOW, &on_disk, nullptr) != 0) {
                return TBS_ST_OK;
            }
            int modified = 0;
            status = ws_is_modified_wso_slink(handle, 0, rel_pname, &on_disk, &walk.vstat, walk.is_link ? 1 : 0,
                                              &walk.object, &modified);
            if (status != TBS_ST_OK) return status;
            // A changed copy on disk replaces the view's answer only when links are not followed.
            if (modified != 0 && !follow) view_private(walk, on_disk);
            return TBS_ST_OK;
        }
        if (mtype != kMtypeViewPrivate) return TBS_ST_OK;
        // An object the view itself reports as view-private is looked for on disk like a missing
        // one.
        status = TBS_ST_NO_SUCH_FILE;
    }
    // Only a missing name is looked for on disk, and never with no_hijack_check.
    if (status != TBS_ST_NO_SUCH_FILE || no_hijack_check) return status;
    tbs_fstat_db_t on_disk{};
    if (get_fstat(on_disk, local, handle->root_pname, follow, true)) {
        view_private(walk, on_disk);
        return TBS_ST_OK;
    }
    // With follow, the name as resolved through links is tried as well.
    if (follow && walk.realpath != nullptr) {
        const std::string resolved = std::string(handle->root_pname) + "\\" + *walk.realpath;
        if (get_fstat(on_disk, resolved, handle->root_pname, follow, true)) {
            view_private(walk, on_disk);
            return TBS_ST_OK;
        }
    }
    return TBS_ST_NO_SUCH_FILE;
}

// Hands the walk's answers to the caller's outputs (each may be null).
tbs_status_t hand_out(const Walk &walk, view_fhandle_t *fhandle, view_vstat_t *vstat, tbs_oid_t *vob_oid,
                      int *is_link, int *is_vob_root, tbs_uuid_t *replica_uuid, view_fhandle_t *root_fhandle,
                      view_fhandle_t *parent_fhandle, size_t leaf_size, char *leaf) {
    // The leaf is checked first, so a leaf too long for its buffer fails before any output is
    // written.
    if (leaf != nullptr && walk.leaf.size() >= leaf_size) return ws_internal::too_long(kTag, __FILE__, __LINE__);
    put(fhandle, walk.object);
    put(vstat, walk.vstat);
    put(vob_oid, walk.vob_oid);
    put(is_link, walk.is_link ? 1 : 0);
    put(is_vob_root, walk.is_vob_root ? 1 : 0);
    put(replica_uuid, walk.replica);
    put(root_fhandle, walk.vstat.mtype == kMtypeViewPrivate ? view_fhandle_t{} : walk.vob_root);
    put(parent_fhandle, walk.parent);
    if (leaf != nullptr) std::memcpy(leaf, walk.leaf.c_str(), walk.leaf.size() + 1);
    return TBS_ST_OK;
}

void clear_outputs(view_fhandle_t *fhandle, view_fhandle_t *parent_fhandle, size_t leaf_size, char *leaf) {
    put(fhandle, view_fhandle_t{});
    put(parent_fhandle, view_fhandle_t{});
    if (leaf != nullptr && leaf_size > 0) leaf[0] = '\0';
}

// Outputs are cleared first. On failure only vstat is filled, for example with an element
// identifier found by element_from_vob. The real path is copied last, so if it is too long the
// other outputs are already filled while the call still fails.
tbs_status_t run_lookup(ws_h_t *handle, const char *rel_pname, int follow, int no_hijack_check,
                        view_fhandle_t *fhandle, view_vstat_t *vstat, tbs_oid_t *vob_oid, int *is_link,
                        int *is_vob_root, tbs_uuid_t *replica_uuid, view_fhandle_t *root_fhandle,
                        view_fhandle_t *parent_fhandle, size_t leaf_size, char *leaf, size_t realpath_size,
                        char *realpath) {
    clear_outputs(fhandle, parent_fhandle, leaf_size, leaf);
    put(vstat, view_vstat_t{});
    Walk walk;
    std::string resolved;
    if (realpath != nullptr) walk.realpath = &resolved;
    tbs_status_t status = lookup_pn_internal(handle, rel_pname, follow != 0, no_hijack_check != 0, walk);
    if (status != TBS_ST_OK) {
        put(vstat, walk.vstat);
        return status;
    }
    status = hand_out(walk, fhandle, vstat, vob_oid, is_link, is_vob_root, replica_uuid, root_fhandle,
                      parent_fhandle, leaf_size, leaf);
    if (status == TBS_ST_OK && realpath != nullptr) status = copy_text(resolved, realpath_size, realpath);
    return status;
}

}  // namespace

extern "C" {

tbs_status_t view_ws_is_ws_view(struct view_handle *view, int *is_snapshot) {
    u_int value = 0;
    const tbs_status_t status = view_getprop(view, VIEW_PROP_WS, &value);
    *is_snapshot = status == TBS_ST_OK && value != 0 ? 1 : 0;
    // TBS_ST_INVALID_ARG from view_getprop is taken as "not a snapshot view" with success.
    return status == TBS_ST_INVALID_ARG ? TBS_ST_OK : status;
}

// Outputs are cleared before any check. On success the caller owns *handle and releases it with
// ws_internal::free_handle, as the callers here do.
tbs_status_t ws_get_view_ext(const char *pname, int no_view, ws_h_t **handle, tbs_uuid_t *view_uuid,
                             size_t rest_size, char *rest) {
    ws_internal::trace_called(kTag, "ws_get_view_ext");
    if (handle != nullptr) *handle = nullptr;
    put(view_uuid, TBS_UUID_NULL);
    if (rest != nullptr && rest_size > 0) rest[0] = '\0';
    if (handle == nullptr) return TBS_ST_FAILED;
    char absolute[kPnameSize];
    if (ws_get_abs_pname(pname, absolute, sizeof absolute) != TBS_ST_OK) return TBS_ST_FAILED;
    if (const tbs_status_t status = ws_get_handle(absolute, no_view, handle); status != TBS_ST_OK) return status;
    const std::size_t root_length = std::strlen((*handle)->root_pname);
    const std::size_t length = std::strlen(absolute);
    // The text after the view root and its separator; e.g. root "C:\\ws" and "C:\\ws\\src\\a.c"
    // give "src\\a.c", while the root itself gives "".
    const char *after = length > root_length + 1 ? absolute + root_length + 1 : "";
    if (rest != nullptr && std::strlen(after) >= rest_size) {
        // The handle is released here, so the caller has nothing to free on this failure.
        ws_internal::free_handle(handle);
        return TBS_ST_NAME_TOO_LONG;
    }
    if (rest != nullptr) std::memcpy(rest, after, std::strlen(after) + 1);
    put(view_uuid, (*handle)->view_uuid);
    return TBS_ST_OK;
}

tbs_status_t ws_get_view(const char *pname, tbs_uuid_t *view_uuid, size_t tag_size, char *tag, size_t host_size,
                         char *host, size_t stg_size, char *stg_pname, size_t host_pname_size, char *host_pname,
                         size_t rest_size, char *rest) {
    ws_internal::trace_called(kTag, "ws_get_view");
    for (const auto &[size, buffer] : {std::pair{tag_size, tag}, std::pair{host_size, host},
                                       std::pair{stg_size, stg_pname}, std::pair{host_pname_size, host_pname}}) {
        if (buffer != nullptr && size > 0) buffer[0] = '\0';
    }
    ws_h_t *handle = nullptr;
    tbs_uuid_t uuid{};
    char own_rest[kPnameSize];
    // A private buffer stands in for rest when the caller does not want it.
    tbs_status_t status = ws_get_view_ext(pname, 1, &handle, &uuid, rest != nullptr ? rest_size : sizeof own_rest,
                                          rest != nullptr ? rest : own_rest);
    if (status != TBS_ST_OK) {
        put(view_uuid, TBS_UUID_NULL);
        return status;
    }
    if (host_pname != nullptr) {
        // The host pathname comes from the view-object entry, and the other texts from the
        // view-tag entry in the default region.
        status = rgy_getstring_by_uuid(RGY_CLASS_VIEW_OBJECT, nullptr, RGY_ITEM_VIEW_UUID, &uuid, RGY_ITEM_HOST_PATH,
                                       host_pname_size, host_pname);
    }
    if (status == TBS_ST_OK && (tag != nullptr || host != nullptr || stg_pname != nullptr)) {
        char region[RGY_REGION_LEN];
        status = rgy_get_default_region(sizeof region, region);
        for (const auto &[item, size, buffer] :
             {std::tuple{RGY_ITEM_GLOBAL_PATH, stg_size, stg_pname}, std::tuple{RGY_ITEM_HOST, host_size, host},
              std::tuple{RGY_ITEM_TAG, tag_size, tag}}) {
            // The first failure stops the remaining texts; those not yet read stay empty.
            if (status != TBS_ST_OK) break;
            if (buffer != nullptr) {
                status = rgy_getstring_by_uuid(RGY_CLASS_VIEW_TAG, region, RGY_ITEM_VIEW_UUID, &uuid, item, size, buffer);
            }
        }
    }
    // The handle is released on every path after it was obtained, and the UUID is handed out only
    // on full success.
    ws_internal::free_handle(&handle);
    put(view_uuid, status == TBS_ST_OK ? uuid : TBS_UUID_NULL);
    return status;
}

tbs_status_t view_ws_lookup_pn(const char *pname, int follow, int no_hijack_check, struct view_handle **view,
                               struct view_fhandle *fhandle, struct view_vstat *vstat, tbs_oid_t *vob_oid,
                               tbs_uuid_t *view_uuid, int *is_link, int *is_vob_root, tbs_uuid_t *replica_uuid,
                               struct view_fhandle *root_fhandle, struct view_fhandle *parent_fhandle,
                               size_t leaf_size, char *leaf) {
    ws_internal::trace_called(kTag, "view_ws_lookup_pn");
    if (view != nullptr) *view = nullptr;
    clear_outputs(fhandle, parent_fhandle, leaf_size, leaf);
    ws_h_t *handle = nullptr;
    tbs_uuid_t uuid{};
    char rest[kPnameSize];
    tbs_status_t status = ws_get_view_ext(pname, 0, &handle, &uuid, sizeof rest, rest);
    if (status != TBS_ST_OK) return status;
    // An empty rest means pname is the snapshot view's root itself, which is not looked up.
    if (rest[0] == '\0') {
        ws_internal::free_handle(&handle);
        return TBS_ST_NOT_APPLICABLE;
    }
    status = ws_lookup_pn(handle, rest, follow, no_hijack_check, fhandle, vstat, vob_oid, is_link, is_vob_root,
                          replica_uuid, root_fhandle, parent_fhandle, leaf_size, leaf);
    if (status == TBS_ST_OK) {
        if (view != nullptr) {
            *view = handle->view_h;
            handle->view_h = nullptr;
        }
        put(view_uuid, uuid);
    }
    ws_internal::free_handle(&handle);
    return status;
}

tbs_status_t ws_lookup_pn_internal(ws_h_t *handle, const char *rel_pname, int follow, int no_hijack_check,
                                   ws_lookup_outcome_t *outcome) {
    *outcome = ws_lookup_outcome_t{};
    Walk walk;
    const tbs_status_t status = lookup_pn_internal(handle, rel_pname, follow != 0, no_hijack_check != 0, walk);
    outcome->vstat = walk.vstat;
    outcome->replica = walk.replica;
    outcome->dir = walk.parent;
    // A leaf longer than the outcome's buffer is cut short.
    std::snprintf(outcome->leaf, sizeof outcome->leaf, "%s", walk.leaf.c_str());
    return status;
}

tbs_status_t ws_lookup_pn(ws_h_t *handle, const char *rel_pname, int follow, int no_hijack_check,
                          struct view_fhandle *fhandle, struct view_vstat *vstat, tbs_oid_t *vob_oid, int *is_link,
                          int *is_vob_root, tbs_uuid_t *replica_uuid, struct view_fhandle *root_fhandle,
                          struct view_fhandle *parent_fhandle, size_t leaf_size, char *leaf) {
    ws_internal::trace_called(kTag, "ws_lookup_pn");
    return run_lookup(handle, rel_pname, follow, no_hijack_check, fhandle, vstat, vob_oid, is_link, is_vob_root,
                      replica_uuid, root_fhandle, parent_fhandle, leaf_size, leaf, 0, nullptr);
}

tbs_status_t ws_lookup_pn_realpath(ws_h_t *handle, const char *rel_pname, int follow, int no_hijack_check,
                                   struct view_fhandle *fhandle, struct view_vstat *vstat, tbs_oid_t *vob_oid,
                                   int *is_link, int *is_vob_root, tbs_uuid_t *replica_uuid,
                                   struct view_fhandle *root_fhandle, struct view_fhandle *parent_fhandle,
                                   size_t leaf_size, char *leaf, size_t realpath_size, char *realpath) {
    ws_internal::trace_called(kTag, "ws_lookup_pn_realpath");
    return run_lookup(handle, rel_pname, follow, no_hijack_check, fhandle, vstat, vob_oid, is_link, is_vob_root,
                      replica_uuid, root_fhandle, parent_fhandle, leaf_size, leaf, realpath_size, realpath);
}

tbs_status_t ws_lookup_realpath(ws_h_t *handle, const char *rel_pname, int follow, size_t size, char *realpath) {
    ws_internal::trace_called(kTag, "ws_lookup_realpath");
    // Passes 0 for no_hijack_check, so the local disk is always consulted.
    if (realpath == nullptr) return TBS_ST_FAILED;
    return run_lookup(handle, rel_pname, follow, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                      nullptr, 0, nullptr, size, realpath);
}

tbs_status_t ws_lookup_ext(ws_h_t *handle, const char *rel_pname, int follow, int no_hijack_check, int build_session,
                           struct view_fhandle *fhandle, struct view_vstat *vstat, int *is_link,
                           unsigned int *name_state, unsigned int *value, tbs_uuid_t *uuid) {
    ws_internal::trace_called(kTag, "ws_lookup_ext");
    if (handle == nullptr || handle->view_h == nullptr) return TBS_ST_FAILED;
    view_build_session_t session = 0;
    // With build_session, the lookups run under a new build session installed as the view's build
    // handle. The handle is reset and the session freed afterwards, whatever the lookup's status.
    if (build_session != 0) {
        if (const tbs_status_t status = view_bld_session_flags(handle->view_h, nullptr, 6, &session);
            status != TBS_ST_OK) {
            return status;
        }
        const view_bhandle_t bhandle{session, 0};
        view_set_bhandle(handle->view_h, &bhandle);
    }
    Walk walk;
    walk.want_extra = true;
    put(fhandle, view_fhandle_t{});
    tbs_status_t status = lookup_pn_internal(handle, rel_pname, follow != 0, no_hijack_check != 0, walk);
    if (status == TBS_ST_OK) {
        // The leaf is not wanted here, so the size passed with it has no effect.
        status = hand_out(walk, fhandle, vstat, nullptr, is_link, nullptr, nullptr, nullptr, nullptr, 256, nullptr);
        put(name_state, static_cast<unsigned int>(walk.name_state));
        put(value, walk.value);
        put(uuid, walk.uuid);
    }
    if (build_session != 0) {
        const view_bhandle_t none{};
        view_set_bhandle(handle->view_h, &none);
        view_bld_session_free(handle->view_h, session);
    }
    return status;
}

tbs_status_t view_lookup_pn(struct view_handle *view, const struct view_fhandle *root_fhandle,
                            const struct view_fhandle *start, const char *pname, int follow,
                            struct view_fhandle *fhandle, struct view_vstat *vstat, tbs_oid_t *vob_oid, int *is_link,
                            int *is_vob_root, tbs_uuid_t *replica_uuid, struct view_fhandle *vob_root_fhandle,
                            struct view_fhandle *parent_fhandle, size_t leaf_size, char *leaf) {
    ws_internal::trace_called(kTag, "view_lookup_pn");
    clear_outputs(fhandle, parent_fhandle, leaf_size, leaf);
    if (view == nullptr || root_fhandle == nullptr || start == nullptr || pname == nullptr) return TBS_ST_FAILED;
    Walk walk;
    // vob_oid is read as well as written: the caller's value is kept unless the walk crosses into
    // another VOB. The replica starts as the root handle's UUID.
    if (vob_oid != nullptr) walk.vob_oid = *vob_oid;
    walk.replica = root_fhandle->uuid;
    const tbs_status_t status = lookup_pn_ext(view, *root_fhandle, *start, pname, follow != 0, walk);
    // vstat is filled even on failure.
    put(vstat, walk.vstat);
    if (status != TBS_ST_OK) return status;
    return hand_out(walk, fhandle, vstat, vob_oid, is_link, is_vob_root, replica_uuid, vob_root_fhandle,
                    parent_fhandle, leaf_size, leaf);
}

tbs_status_t view_lookup_vob_root(struct view_handle *view, const char *pname, tbs_oid_t *vob_oid,
                                  tbs_uuid_t *replica_uuid, struct view_fhandle *root_fhandle,
                                  struct view_vstat *vstat, int *flags, size_t rest_size, char *rest) {
    ws_internal::trace_called(kTag, "view_lookup_vob_root");
    char tag[kPnameSize];
    char host[256];
    char stg[kPnameSize];
    char host_stg[kPnameSize];
    char after[kPnameSize];
    tbs_uuid_t vob_uuid{};
    tbs_uuid_t replica{};
    tbs_status_t status = vob_utl_lookup_vob_prefix(pname, sizeof tag, tag, &vob_uuid, &replica, sizeof host, host,
                                                    sizeof stg, stg, sizeof host_stg, host_stg, sizeof after, after);
    if (status != TBS_ST_OK) return status;
    // A pathname that is only the VOB prefix leaves "." as rest, which determine_vob_root takes as
    // the root itself.
    if (after[0] == '\0') std::snprintf(after, sizeof after, ".");
    if (std::strlen(after) >= rest_size) return TBS_ST_NAME_TOO_LONG;
    // rest is written before the root lookup, so a failed root lookup can leave it filled.
    std::memcpy(rest, after, std::strlen(after) + 1);
    struct timeval time {};
    int flag = 0;
    status = view_replica_root_ext(view, &vob_uuid, &replica, host, stg, "", tag, 0, root_fhandle, vstat, nullptr, &flag,
                                   &time);
    if (status != TBS_ST_OK) return status;
    if (vob_oid != nullptr) tbs_uuid_to_oid(&vob_uuid, vob_oid);
    put(replica_uuid, replica);
    put(flags, flag);
    return TBS_ST_OK;
}

// Only names in VOB storage are handled. A non-empty translation by the VOB wins. Otherwise the
// name is joined to the storage pathname: the VOB's own for a local VOB, where an empty value or
// "<no-gpath>" fails, or the second output of vob_ob_get_fsname for a remote one.
tbs_status_t ws_xlate_cltxt_pname(int in_vob_stg, const tbs_uuid_t *replica_uuid, const char *server_pname,
                                  size_t size, char *buffer) {
    ws_internal::trace_called(kTag, "ws_xlate_cltxt_pname");
    if (in_vob_stg == 0) {
        ws_internal::internal_error(kTag, __FILE__, __LINE__, "NYI: copyin view private objects.\n");
        return TBS_ST_FAILED;
    }
    vob_vob_h_t vobh = nullptr;
    tbs_status_t status = ws_get_vob(replica_uuid, 0, &vobh);
    if (status != TBS_ST_OK) return status;
    char translated[kPnameSize] = "";
    status = vob_ob_translate_pathname(vobh, server_pname, sizeof translated, translated);
    if (status == TBS_ST_OK && translated[0] != '\0') return copy_text(translated, size, buffer);
    int local = 0;
    if (status = vob_ob_is_local_vob(vobh, &local); status != TBS_ST_OK) return status;
    char storage[kPnameSize] = "";
    if (local != 0) {
        if (status = vob_ob_get_stg_pname(vobh, sizeof storage, storage); status != TBS_ST_OK) return status;
        if (storage[0] == '\0' || std::strcmp(storage, "<no-gpath>") == 0) return TBS_ST_FAILED;
    } else {
        char host[256];
        if (status = vob_ob_get_fsname(vobh, sizeof host, host, sizeof storage, storage); status != TBS_ST_OK) {
            return status;
        }
    }
    char joined[kPnameSize];
    if (ws_concat_pname_sz(joined, sizeof joined, storage, server_pname) != 0) {
        return ws_internal::too_long(kTag, __FILE__, __LINE__);
    }
    return copy_text(joined, size, buffer);
}

// The server name and whether it lies in VOB storage come from view_cltxt; outside VOB storage the
// view's UUID is used in place of the handle's. A snapshot view fetches a copy into a temporary
// file. Any other view, or a fetch that answers TBS_ST_NOT_FOUND, uses the translated local
// pathname, given as a local path when it is UNC and one can be found.
tbs_status_t view_cltxt_get_handle_from_fh_int(struct view_handle *view, const struct view_fhandle *fhandle,
                                               view_cltxt_h_t **out) {
    ws_internal::trace_called(kTag, "view_cltxt_get_handle_from_fh_int");
    *out = nullptr;
    char server_pname[kPnameSize];
    unsigned int value = 0;
    int in_vob_stg = 0;
    tbs_status_t status = view_cltxt(view, fhandle, sizeof server_pname, &value, server_pname, &in_vob_stg);
    if (status != TBS_ST_OK) return status;
    int is_snapshot = 0;
    if (status = view_ws_is_ws_view(view, &is_snapshot); status != TBS_ST_OK) return status;
    tbs_uuid_t replica = fhandle->uuid;
    if (in_vob_stg == 0) replica = view_get_uuid(view);
    std::string pname;
    bool is_temp = false;
    if (is_snapshot != 0) {
        char copy[kPnameSize];
        FILE *file = fileutl_tmpfile_ext_binary("vvfsless", nullptr, 0, copy, sizeof copy);
        if (file == nullptr) {
            imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CALL_FAILED, "fileutl_tmpfile_ext_binary",
                       std::strerror(errno));
            return TBS_ST_FAILED;
        }
        // The file is closed at once; it only reserves a name for the copy to be received into.
        std::fclose(file);
        status = ws_xfer_recvfile(in_vob_stg != 0 ? 1 : 0, &replica, server_pname, copy, nullptr);
        if (status == TBS_ST_OK) {
            pname = copy;
            is_temp = true;
        } else {
            unix_nt_unlink(copy);
            if (status != TBS_ST_NOT_FOUND) return status;
        }
    }
    if (!is_temp) {
        char local[kPnameSize];
        if (status = ws_xlate_cltxt_pname(in_vob_stg, &replica, server_pname, sizeof local, local);
            status != TBS_ST_OK) {
            return status;
        }
        char local_form[kPnameSize];
        pname = fileutl_is_unc_pn(local) != 0 &&
                        fileutl_get_local_path(local, sizeof local_form, local_form) == TBS_ST_OK
                    ? local_form
                    : local;
    }
    // If allocation fails, the temporary copy is removed, so a failure leaves no file behind.
    auto *handle = new (std::nothrow) view_cltxt_h_t{};
    char *text = handle != nullptr ? new (std::nothrow) char[pname.size() + 1] : nullptr;
    if (text == nullptr) {
        delete handle;
        if (is_temp) unix_nt_unlink(pname.c_str());
        return TBS_ST_NO_MEMORY;
    }
    std::memcpy(text, pname.c_str(), pname.size() + 1);
    handle->pname = text;
    handle->from_view = 1;
    handle->is_temp = is_temp ? 1 : 0;
    *out = handle;
    return TBS_ST_OK;
}

tbs_status_t view_cltxt_get_handle_from_fh(struct view_handle *view, const struct view_fhandle *fhandle,
                                           view_cltxt_h_t **out) {
    ws_internal::trace_called(kTag, "view_cltxt_get_handle_from_fh");
    *out = nullptr;
    view_fhandle_t object{};
    view_vstat_t vstat{};
    struct timeval time {};
    if (const tbs_status_t status = view_getattr(view, fhandle, &object, &vstat, &time, nullptr, nullptr);
        status != TBS_ST_OK) {
        return status;
    }
    // Directories are refused before anything is fetched.
    if (vstat.fstat.type == TBS_FTYPE_DIR) return TBS_ST_IS_DIR;
    return view_cltxt_get_handle_from_fh_int(view, fhandle, out);
}

tbs_status_t view_cltxt_get_handle(const char *pname, view_cltxt_h_t **out) {
    ws_internal::trace_called(kTag, "view_cltxt_get_handle");
    *out = nullptr;
    tbs_fstat_db_t status_on_disk{};
    int error = 0;
    // An existing local file names itself: from_view and is_temp stay 0, so freeing the handle
    // leaves the file alone.
    if (tbs_get_fstat_db(pname, TBS_FSTAT_NOFOLLOW, &status_on_disk, &error) == 0) {
        if (status_on_disk.type == TBS_FTYPE_DIR) return TBS_ST_IS_DIR;
        auto *handle = new (std::nothrow) view_cltxt_h_t{};
        char *text = handle != nullptr ? new (std::nothrow) char[std::strlen(pname) + 1] : nullptr;
        if (text == nullptr) {
            delete handle;
            return TBS_ST_NO_MEMORY;
        }
        std::memcpy(text, pname, std::strlen(pname) + 1);
        handle->pname = text;
        *out = handle;
        return TBS_ST_OK;
    }
    // Only a missing local file goes on to a snapshot lookup, which follows links; any other
    // status error is converted and returned.
    if (error != ENOENT) return tbs_errno2status(error);
    struct view_handle *view = nullptr;
    view_fhandle_t fhandle{};
    view_vstat_t vstat{};
    tbs_status_t status = view_ws_lookup_pn(pname, 1, 0, &view, &fhandle, &vstat, nullptr, nullptr, nullptr, nullptr,
                                            nullptr, nullptr, nullptr, 0, nullptr);
    // TBS_ST_FAILED from the lookup is reported as a missing file.
    if (status != TBS_ST_OK) return status == TBS_ST_FAILED ? TBS_ST_NO_SUCH_FILE : status;
    status = vstat.fstat.type == TBS_FTYPE_DIR ? TBS_ST_IS_DIR : view_cltxt_get_handle_from_fh_int(view, &fhandle, out);
    view_free_handle(view);
    return status;
}

tbs_status_t view_cltxt_get_pname(const view_cltxt_h_t *handle, int *from_view, const char **pname) {
    if (handle == nullptr) return TBS_ST_FAILED;
    put(from_view, handle->from_view);
    // The pathname is the handle's own memory and is valid only until the handle is freed.
    if (pname != nullptr) *pname = handle->pname;
    return TBS_ST_OK;
}

void view_cltxt_free_handle(view_cltxt_h_t **reference) {
    if (reference == nullptr || *reference == nullptr) return;
    // The caller's reference is nulled first, then a temporary copy is removed from disk before
    // the memory is released.
    view_cltxt_h_t *handle = *reference;
    *reference = nullptr;
    if (handle->is_temp != 0 && handle->pname != nullptr) unix_nt_unlink(handle->pname);
    delete[] handle->pname;
    delete handle;
}

void view_cltxt_retain_cltxt(view_cltxt_h_t **reference) {
    // Clearing is_temp keeps the temporary copy on disk when the handle is later freed.
    if (reference != nullptr && *reference != nullptr) (*reference)->is_temp = 0;
}

}  // extern "C"
