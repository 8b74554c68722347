// The view calls of the test program, answered from the view double of resolve_fixture.h
// (the snapshot-view calls: snapshot_fixture.cpp).
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "resolve/resolve_fixture.h"
#include "viewclilib/view_obj.h"
#include "viewclilib/view_vstat.h"
#include "viewclilib/view_ws.h"

namespace vobtest {

// The one view double that every call below answers from; ResolvePaths resets it in SetUp and
// TearDown.
ViewDouble resolve_view;

}  // namespace vobtest

namespace {

// The only tag view_get_handle_by_tag opens, and the tag view_get_view_info_ws reports for known
// names.
constexpr const char *kServedTag = "mine";
int handle_record;  // what the view handles point at

// Every handle given out is this one address. The calls below never read through it, and
// view_free_handle compares against it.
struct view_handle *the_handle() { return reinterpret_cast<struct view_handle *>(&handle_record); }

// Looks up pname whole in entries, with no normalization. The status is zeroed before the two oids
// are filled, and either output may be null.
tbs_status_t answer_xstat(const char *pname, view_vstat_t *vstat, int *version_extended) {
    const auto found = vobtest::resolve_view.entries.find(pname);
    if (found == vobtest::resolve_view.entries.end()) return TBS_ST_NO_SUCH_FILE;
    if (vstat != nullptr) {
        *vstat = view_vstat_t{};
        vstat->obj_oid = found->second.obj_oid;
        vstat->elem_oid = found->second.elem_oid;
    }
    if (version_extended != nullptr) *version_extended = found->second.version_extended ? 1 : 0;
    return TBS_ST_OK;
}

}  // namespace

// Both status calls answer alike through answer_xstat, and the unnamed outputs are left untouched.
extern "C" tbs_status_t view_get_xstat(const char *pname, int, view_vstat_t *vstat, tbs_oid_t *, tbs_uuid_t *,
                                       int *version_extended, tbs_uuid_t *) {
    return answer_xstat(pname, vstat, version_extended);
}

extern "C" tbs_status_t view_lget_xstat(const char *pname, int, view_vstat_t *vstat, tbs_oid_t *, tbs_uuid_t *,
                                        int *version_extended, tbs_uuid_t *) {
    return answer_xstat(pname, vstat, version_extended);
}

// The view of the names the view double knows, with a tag as a version-extended name shows it.
extern "C" tbs_status_t view_get_view_info(const char *pname, int, char *tag, size_t tag_size, char *, size_t, char *,
                                           size_t, char *, size_t, tbs_uuid_t *view_uuid) {
    // The name must be an exact key. The tag written is "mine@@", six characters, so tag_size must
    // be at least 7; with a size of 6, snprintf returns 6 and the call gives NAME_TOO_LONG.
    if (vobtest::resolve_view.entries.count(pname) == 0) return TBS_ST_NO_SUCH_FILE;
    if (tag != nullptr && std::snprintf(tag, tag_size, "%s", "mine@@") >= static_cast<int>(tag_size)) {
        return TBS_ST_NAME_TOO_LONG;
    }
    if (view_uuid != nullptr) *view_uuid = vobtest::resolve_view.view_uuid;
    return TBS_ST_OK;
}

// The output is cleared first so every failure leaves it null. A null tag fails, and any tag but
// "mine" is NOT_FOUND. Each success adds one to open_handles, which a test can compare after
// view_free_handle.
extern "C" tbs_status_t view_get_handle_by_tag(const char *tag, int, struct view_handle **view) {
    *view = nullptr;
    if (tag == nullptr) return TBS_ST_FAILED;
    if (std::strcmp(tag, kServedTag) != 0) return TBS_ST_NOT_FOUND;
    ++vobtest::resolve_view.open_handles;
    *view = the_handle();
    return TBS_ST_OK;
}

extern "C" void view_free_handle(struct view_handle *view) {
    // Only the shared handle is counted down; any other pointer, null included, is ignored.
    if (view == the_handle()) --vobtest::resolve_view.open_handles;
}

extern "C" const char *view_get_host(struct view_handle *) { return "viewhost"; }

extern "C" tbs_uuid_t view_get_uuid(struct view_handle *) { return vobtest::resolve_view.view_uuid; }

extern "C" tbs_status_t view_current_view_info(char *tag, size_t tag_size, char *, size_t, char *, size_t, char *,
                                               size_t, tbs_uuid_t *) {
    // An empty current_tag means the process is in no view; a longer tag is cut to tag_size by
    // snprintf.
    if (vobtest::resolve_view.current_tag.empty()) return TBS_ST_NOT_APPLICABLE;
    std::snprintf(tag, tag_size, "%s", vobtest::resolve_view.current_tag.c_str());
    return TBS_ST_OK;
}

extern "C" tbs_status_t view_replica_root(struct view_handle *, const tbs_oid_t *, const tbs_uuid_t *, const char *,
                                          const char *, const char *, int, view_fhandle_t *root, view_vstat_t *,
                                          int *, struct timeval *) {
    // A test sets replica_root_status to make the root lookup fail with that status; otherwise the
    // root handle is zeroed.
    if (vobtest::resolve_view.replica_root_status != TBS_ST_OK) return vobtest::resolve_view.replica_root_status;
    *root = view_fhandle_t{};
    return TBS_ST_OK;
}

// The object's handle carries its oid.
extern "C" tbs_status_t view_find_oid(struct view_handle *, const view_fhandle_t *, const tbs_oid_t *oid,
                                      view_fhandle_t *object, view_vstat_t *) {
    *object = view_fhandle_t{};
    // The oid fills the handle's uuid field, which view_gpath and view_cltxt read back. A handle
    // from here therefore leads to the object's gpath and cleartext entries by oid text.
    static_assert(sizeof object->uuid == sizeof *oid);
    std::memcpy(&object->uuid, oid, sizeof *oid);
    return TBS_ST_OK;
}

extern "C" tbs_status_t view_gpath(struct view_handle *, const view_fhandle_t *object, int, size_t pname_size,
                                   char *pname, size_t ext_size, char *ext) {
    tbs_oid_t oid{};
    std::memcpy(&oid, &object->uuid, sizeof oid);
    char text[TBS_ID_STR_SIZE];
    // The key is the oid's text form, as ResolvePaths::serve stores it, and both strings are cut
    // to their buffer sizes.
    const auto found = vobtest::resolve_view.gpaths.find(tbs_oid_to_str(&oid, text));
    if (found == vobtest::resolve_view.gpaths.end()) return TBS_ST_NOT_FOUND;
    std::snprintf(pname, pname_size, "%s", found->second.pname.c_str());
    std::snprintf(ext, ext_size, "%s", found->second.ext.c_str());
    return TBS_ST_OK;
}

// The cleartext of the object its handle names, inside the VOB's storage; else 1002.
extern "C" tbs_status_t view_cltxt(struct view_handle *, const view_fhandle_t *object, size_t size, unsigned int *value,
                                   char *buffer, int *flag) {
    // Looks up cleartext_paths by the oid text the handle carries; on a hit, value is 0 and flag
    // is 1.
    tbs_oid_t oid{};
    std::memcpy(&oid, &object->uuid, sizeof oid);
    char text[TBS_ID_STR_SIZE];
    const auto found = vobtest::resolve_view.cleartext_paths.find(tbs_oid_to_str(&oid, text));
    if (found == vobtest::resolve_view.cleartext_paths.end()) return TBS_ST_NOT_FOUND;
    std::snprintf(buffer, size, "%s", found->second.c_str());
    *value = 0;
    *flag = 1;
    return TBS_ST_OK;
}

extern "C" tbs_status_t view_get_handle_config(const char *, const char *, const char *, const tbs_uuid_t *, int,
                                               struct view_handle **out) {
    // Counts configuration opens separately, then opens "mine", so one call raises both
    // config_handles and open_handles.
    ++vobtest::resolve_view.config_handles;
    return view_get_handle_by_tag("mine", 1, out);
}

extern "C" tbs_status_t view_get_text_mode(struct view_handle *, tbs_text_mode_t *mode) {
    *mode = static_cast<tbs_text_mode_t>(vobtest::resolve_view.text_mode);
    return TBS_ST_OK;
}

// Every property reads as 0, whatever its number.
extern "C" tbs_status_t view_getprop(struct view_handle *, int, u_int *value) {
    *value = 0;
    return TBS_ST_OK;
}

// One packed entry for name: inode, offset, flag word, word, replica, kind, the object's oid
// at 36, ..., the name length at 56 and the name at 58. The object is the entry of the name in
// the view's root.
extern "C" tbs_status_t view_readdir_ext(struct view_handle *, const view_fhandle_t *, unsigned int, const char *name,
                                         unsigned int, size_t size, unsigned int *last_offset,
                                         unsigned int *bytes_used, int *end, char *buffer) {
    // The entry length is the leaf length plus 62, rounded down to a multiple of 4. For "hello.c"
    // (7) it is 69 & ~3 = 68, enough for 58 header bytes, 7 name bytes and a zero left by the
    // memset; an empty name gives 60.
    const std::string leaf = name != nullptr ? name : "";
    const size_t length = (leaf.size() + 62) & ~static_cast<size_t>(3);
    if (length > size) return TBS_ST_FAILED;
    std::memset(buffer, 0, length);
    const unsigned int flags = vobtest::resolve_view.readdir_flags;
    std::memcpy(buffer + 8, &flags, sizeof flags);
    // Every entry whose path ends in "/" plus the leaf writes its oid at 36. The map is walked in
    // key order, so the last matching path wins, and with no match the oid stays zero.
    for (const auto &[pname, entry] : vobtest::resolve_view.entries) {
        if (pname.size() > leaf.size() && pname.compare(pname.size() - leaf.size(), leaf.size(), leaf) == 0 &&
            pname[pname.size() - leaf.size() - 1] == '/') {
            std::memcpy(buffer + 36, &entry.obj_oid, sizeof entry.obj_oid);
        }
    }
    // The name length goes in as 16 bits at 56. The call always reports a single entry at offset 1
    // and the end of the directory.
    const auto name_length = static_cast<uint16_t>(leaf.size());
    std::memcpy(buffer + 56, &name_length, sizeof name_length);
    std::memcpy(buffer + 58, leaf.data(), leaf.size());
    *last_offset = 1;
    *bytes_used = static_cast<unsigned int>(length);
    *end = 1;
    return TBS_ST_OK;
}

extern "C" tbs_status_t view_change_oid(struct view_handle *, const view_fhandle_t *, int, view_vstat_t *) {
    return TBS_ST_OK;
}

// A pathname listed in cleartexts is served from its mapped copy, marked as from the view and
// temporary. Any other pathname must exist on disk and is read in place. Each handle owns a heap
// copy of its path and adds one to open_cleartexts.
extern "C" tbs_status_t view_cltxt_get_handle(const char *pname, view_cltxt_h_t **out) {
    *out = nullptr;
    const auto copy = vobtest::resolve_view.cleartexts.find(pname);
    const bool copied = copy != vobtest::resolve_view.cleartexts.end();
    if (!copied && !std::filesystem::exists(pname)) return TBS_ST_NO_SUCH_FILE;
    const std::string path = copied ? copy->second : pname;
    auto *handle = new view_cltxt_h_t{};
    handle->pname = new char[path.size() + 1];
    std::memcpy(handle->pname, path.c_str(), path.size() + 1);
    handle->from_view = copied ? 1 : 0;
    handle->is_temp = copied ? 1 : 0;
    ++vobtest::resolve_view.open_cleartexts;
    *out = handle;
    return TBS_ST_OK;
}

extern "C" tbs_status_t view_cltxt_get_pname(const view_cltxt_h_t *handle, int *from_view, const char **pname) {
    if (handle == nullptr) return TBS_ST_FAILED;
    if (from_view != nullptr) *from_view = handle->from_view;
    if (pname != nullptr) *pname = handle->pname;
    return TBS_ST_OK;
}

extern "C" void view_cltxt_free_handle(view_cltxt_h_t **reference) {
    // Null-safe. The caller's pointer is cleared before freeing, and only temporary copies are
    // removed from disk, while in-place files stay.
    if (reference == nullptr || *reference == nullptr) return;
    view_cltxt_h_t *handle = *reference;
    *reference = nullptr;
    if (handle->is_temp != 0) std::remove(handle->pname);
    delete[] handle->pname;
    delete handle;
    --vobtest::resolve_view.open_cleartexts;
}

// A pathname below a snapshot root lies in that view (tag "snap<number>", its uuid the number
// in every byte); a name the view double knows, or one below it, lies in "mine".
extern "C" tbs_status_t view_get_view_info_ws(const char *pname, int, char *tag, size_t tag_size, char *, size_t,
                                              char *, size_t, char *, size_t, tbs_uuid_t *view_uuid,
                                              int *is_snapshot) {
    const std::string path = pname;
    // below matches the root itself or a path that continues with either separator: root "/a/b"
    // takes "/a/b" and "/a/b/c" but not "/a/bc".
    const auto below = [&](const std::string &root) {
        return path.compare(0, root.size(), root) == 0 &&
               (path.size() == root.size() || path[root.size()] == '\\' || path[root.size()] == '/');
    };
    const std::vector<std::string> &roots = vobtest::snapshot_view.roots;
    // Snapshot roots are tried first, in order. The view at index 0 gets tag "snap0" and every
    // uuid byte 1; index 1 gets "snap1" and bytes 2.
    for (std::size_t view = 0; view < roots.size(); ++view) {
        if (!below(roots[view])) continue;
        if (std::snprintf(tag, tag_size, "snap%zu", view) >= static_cast<int>(tag_size)) return TBS_ST_NAME_TOO_LONG;
        std::memset(view_uuid, static_cast<int>(view) + 1, sizeof *view_uuid);
        *is_snapshot = 1;
        return TBS_ST_OK;
    }
    // Only then do the known names, and paths below them, report the dynamic view "mine" with the
    // double's uuid; anything else is NOT_IN_VIEW.
    for (const auto &entry : vobtest::resolve_view.entries) {
        if (!below(entry.first)) continue;
        if (std::snprintf(tag, tag_size, "%s", kServedTag) >= static_cast<int>(tag_size)) return TBS_ST_NAME_TOO_LONG;
        *view_uuid = vobtest::resolve_view.view_uuid;
        *is_snapshot = 0;
        return TBS_ST_OK;
    }
    return TBS_ST_NOT_IN_VIEW;
}
extern "C" tbs_status_t view_get_fhandle(const char *, int, view_fhandle_t *fhandle) {
    *fhandle = view_fhandle_t{};
    return TBS_ST_OK;
}

// The selection of the leaf (the last name of pname), else 1052.
extern "C" tbs_status_t view_lookup_ext(struct view_handle *, const view_fhandle_t *, const char *pname,
                                        view_fhandle_t *fhandle, view_vstat_t *vstat, unsigned int *name_state,
                                        unsigned int *value, tbs_uuid_t *uuid, size_t name_size, char *name,
                                        tbs_uuid_t *, unsigned int *) {
    vobtest::ViewDouble &view = vobtest::resolve_view;
    // Counted before the answer is chosen, so failed lookups count too. select, when set, wins
    // over the selections map, which is keyed by pname as passed.
    ++view.name_lookups;
    vobtest::ViewSelection answered;
    if (view.select) {
        if (!view.select(pname, &answered)) return TBS_ST_NO_SUCH_FILE;
    } else {
        const auto found = view.selections.find(pname);
        if (found == view.selections.end()) return TBS_ST_NO_SUCH_FILE;
        answered = found->second;
    }
    const vobtest::ViewSelection &selection = answered;
    *fhandle = view_fhandle_t{};
    // The handle carries the selected version's oid, as view_find_oid's does. Rule, branch and
    // -mkbranch type fill the remaining outputs, the last cut to name_size.
    std::memcpy(&fhandle->uuid, &selection.version, sizeof selection.version);
    *vstat = view_vstat_t{};
    vstat->mtype = selection.mtype;
    vstat->obj_oid = selection.version;
    *name_state = selection.state;
    *value = static_cast<unsigned int>(selection.rule);
    std::memcpy(uuid, &selection.branch, sizeof *uuid);
    std::snprintf(name, name_size, "%s", selection.mkbranch.c_str());
    return TBS_ST_OK;
}

extern "C" tbs_status_t view_vob_save_path(struct view_handle *, const view_fhandle_t *) {
    // Lets a test make recording the VOB path fail with a chosen status.
    return vobtest::resolve_view.save_path_status;
}

// The view works in no VOB: its set-work list is empty.
extern "C" tbs_status_t view_setwork_get_vobs(struct view_handle *, tbs_uuid_t **vobs, unsigned int *count) {
    *vobs = nullptr;
    *count = 0;
    return TBS_ST_OK;
}

// view_setwork_get_vobs allocates nothing, so freeing does nothing and returns 1.
extern "C" int view_setwork_free_vobs(struct view_handle *, tbs_uuid_t *, unsigned int) { return 1; }
