// The snapshot-view layer and the view client's invalidations of the main test program,
// answered and recorded by the double of snapshot_fixture.h.
#include "obj/snapshot_fixture.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kssvclib/pfm.h"
#include "tbssvclib/tbs_fstat.h"
#include "tbssvclib/tbs_ids.h"
#include "viewclilib/view_obj.h"
#include "viewclilib/view_vstat.h"
#include "viewclilib/view_ws.h"

namespace vobtest {

// The one double every hook below reads and records into; the test fixture resets it to a fresh
// SnapshotDouble before and after each case, so state never carries between tests.
SnapshotDouble snapshot_view;

}  // namespace vobtest

namespace {

using vobtest::snapshot_view;

// Caps the roots ws_get_view_ext will match, so a view index always stays inside handle_slots;
// roots after the eighth are never matched.
constexpr int kMaxViews = 8;
// A snapshot handle is the address of one of these ints, so view_of recovers the view index by
// pointer subtraction; the stored values are never read.
int handle_slots[kMaxViews];  // what the snapshot handles point at: one slot per view
// ws_get_view_handle hands out this one address for every snapshot handle, and it is not counted
// as open.
int inner_view;               // what the view handle inside a snapshot handle points at

// Counts every handle it gives out so tear-down can check open_handles is back to zero;
// ws_free_handle undoes the count. view must be below kMaxViews.
ws_h_t *open_handle(int view) {
    ++snapshot_view.open_handles;
    return reinterpret_cast<ws_h_t *>(&handle_slots[view]);
}

// Inverse of open_handle: the handle &handle_slots[2] gives 2. Only meaningful for handles made by
// open_handle.
int view_of(const ws_h_t *handle) {
    return static_cast<int>(reinterpret_cast<const int *>(handle) - handle_slots);
}

// A null oid prints as "(null)", so recorded strings stay comparable when a caller passes no oid.
std::string text(const tbs_oid_t *oid) {
    char buffer[TBS_ID_STR_SIZE];
    return oid != nullptr ? tbs_oid_to_str(oid, buffer) : "(null)";
}

// The invalidation is recorded even when it fails. *is_snapshot is cleared first, so a failing
// call reports 0 and only a successful one reports the double's is_snapshot.
tbs_status_t invalidated(const std::string &what, int *is_snapshot) {
    snapshot_view.invalidations.push_back(what);
    if (is_snapshot != nullptr) *is_snapshot = 0;
    if (snapshot_view.inval_status != TBS_ST_OK) return snapshot_view.inval_status;
    if (is_snapshot != nullptr) *is_snapshot = snapshot_view.is_snapshot ? 1 : 0;
    return TBS_ST_OK;
}

// The update is recorded before its outcome is decided; with raise set, update_status is raised
// through pfm_raise rather than returned, letting tests check that handles are released on the way
// out.
tbs_status_t updated(const std::string &what) {
    snapshot_view.updates.push_back(what);
    if (snapshot_view.raise) pfm_raise(snapshot_view.update_status);
    return snapshot_view.update_status;
}

}  // namespace

extern "C" {

// Records "obj <oid> <op>", for example "obj <oid> 13" for op 13.
tbs_status_t view_inval_obj(const char *, const tbs_uuid_t *, const tbs_oid_t *oid, int op, int,
                            int *is_snapshot) {
    return invalidated("obj " + text(oid) + " " + std::to_string(op), is_snapshot);
}

// Records "name <directory oid> <leaf>"; leaf must be non-null because it is appended as a C
// string.
tbs_status_t view_inval_name(const char *, const tbs_uuid_t *, const tbs_oid_t *oid, const char *leaf, int,
                             int *is_snapshot) {
    return invalidated("name " + text(oid) + " " + leaf, is_snapshot);
}

// Same record form as view_inval_name, tagged "name_oid" so the two calls can be told apart.
tbs_status_t view_inval_name_oid(const char *, const tbs_uuid_t *, const tbs_oid_t *oid, const char *leaf, int,
                                 int *is_snapshot) {
    return invalidated("name_oid " + text(oid) + " " + leaf, is_snapshot);
}

// Always succeeds, whatever inval_status is set to.
tbs_status_t view_inval_set_ws_version(struct view_handle *, const tbs_uuid_t *, const tbs_oid_t *oid) {
    snapshot_view.invalidations.push_back("ws_version " + text(oid));
    return TBS_ST_OK;
}

// Only mirrors is_snapshot; the view handle is ignored.
tbs_status_t view_ws_is_ws_view(struct view_handle *, int *is_snapshot) {
    *is_snapshot = snapshot_view.is_snapshot ? 1 : 0;
    return TBS_ST_OK;
}

// An empty opened_root means no view is found. snprintf returns the untruncated length, so a
// 10-character root needs size of at least 11, otherwise TBS_ST_NAME_TOO_LONG.
tbs_status_t ws_get_pname_by_view_uuid(const tbs_uuid_t *, size_t size, char *root, tbs_oid_t *ws_oid) {
    if (snapshot_view.opened_root.empty()) return TBS_ST_NOT_FOUND;
    if (std::snprintf(root, size, "%s", snapshot_view.opened_root.c_str()) >= static_cast<int>(size)) {
        return TBS_ST_NAME_TOO_LONG;
    }
    if (ws_oid != nullptr) *ws_oid = TBS_OID_NULL;
    return TBS_ST_OK;
}

// A non-snapshot view yields a null handle and TBS_ST_NOT_APPLICABLE; a snapshot view always gets
// the slot-0 handle, counted as open.
tbs_status_t ws_get_handle_by_viewh(struct view_handle *, ws_h_t **out) {
    *out = nullptr;
    if (!snapshot_view.is_snapshot) return TBS_ST_NOT_APPLICABLE;
    *out = open_handle(0);
    return TBS_ST_OK;
}

// A null pointer or an already-freed handle is a no-op, so freeing twice never drives the open
// count below the number of handles given out.
tbs_status_t ws_free_handle(ws_h_t **handle) {
    if (handle != nullptr && *handle != nullptr) {
        --snapshot_view.open_handles;
        *handle = nullptr;
    }
    return TBS_ST_OK;
}

struct view_handle *ws_get_view_handle(ws_h_t *, int) { return reinterpret_cast<struct view_handle *>(&inner_view); }

// When load_info_status is set to a failure it is returned with every output left untouched; user
// and process are truncated to their buffer sizes.
tbs_status_t ws_get_load_info(ws_h_t *, int *state, int64_t *start_time, int64_t *end_time, char *user,
                              size_t user_size, char *process, size_t process_size) {
    if (snapshot_view.load_info_status != TBS_ST_OK) return snapshot_view.load_info_status;
    *state = snapshot_view.load_state;
    *start_time = snapshot_view.load_start;
    if (end_time != nullptr) *end_time = 0;
    std::snprintf(user, user_size, "%s", snapshot_view.load_user.c_str());
    std::snprintf(process, process_size, "%s", snapshot_view.load_process.c_str());
    return TBS_ST_OK;
}

// Both automatic-view queries answer from the same automatic field.
tbs_status_t ws_get_is_automatic_view(ws_h_t *, int *automatic) {
    *automatic = snapshot_view.automatic ? 1 : 0;
    return TBS_ST_OK;
}

// The view whose root starts pname, and the rest of pname after the root's separator ("\"
// or "/"; the rest in the "\" form).
tbs_status_t ws_get_view_ext(const char *pname, int, ws_h_t **handle, tbs_uuid_t *view_uuid, size_t rest_size,
                             char *rest) {
    *handle = nullptr;
    // Cleared first so a caller sees a null uuid and null handle whatever path is taken.
    if (view_uuid != nullptr) *view_uuid = TBS_UUID_NULL;
    const std::string path = pname;
    // Roots are tried in order and the first match wins.
    for (std::size_t view = 0; view < snapshot_view.roots.size() && view < kMaxViews; ++view) {
        const std::string &root = snapshot_view.roots[view];
        if (path.compare(0, root.size(), root) != 0) continue;
        // The root must end at a separator or at the end of pname, so root "/snap/one" does not
        // match "/snap/oneX".
        if (path.size() > root.size() && path[root.size()] != '\\' && path[root.size()] != '/') continue;
        // The separator itself is skipped: "/snap/one/src/a" under root "/snap/one" gives rest
        // "src\a"; pname equal to the root gives an empty rest.
        std::string tail = path.size() > root.size() ? path.substr(root.size() + 1) : "";
        std::replace(tail.begin(), tail.end(), '/', '\\');
        // A rest too long for its buffer fails before any handle is opened, so the open count is
        // unchanged.
        if (std::snprintf(rest, rest_size, "%s", tail.c_str()) >= static_cast<int>(rest_size)) {
            return TBS_ST_NAME_TOO_LONG;
        }
        *handle = open_handle(static_cast<int>(view));
        return TBS_ST_OK;
    }
    // No root matched: the handle stays null.
    return TBS_ST_NOT_APPLICABLE;
}

tbs_status_t view_ws_is_automatic_view(struct view_handle *, int *automatic) {
    *automatic = snapshot_view.automatic ? 1 : 0;
    return TBS_ST_OK;
}

// The rest of pname within the snapshot view that holds it (as ws_get_view_ext).
tbs_status_t ws_get_view(const char *pname, tbs_uuid_t *view_uuid, size_t, char *, size_t, char *, size_t, char *,
                         size_t, char *, size_t rest_size, char *rest) {
    // Opening and then freeing keeps the handle count balanced; only the rest buffer and uuid are
    // filled, the other outputs are left as given.
    ws_h_t *handle = nullptr;
    const tbs_status_t status = ws_get_view_ext(pname, 1, &handle, view_uuid, rest_size, rest);
    ws_free_handle(&handle);
    return status;
}

// The element lookups: the frozen or unfrozen table by relative path, else 1002.
tbs_status_t ws_lookup_ext(ws_h_t *, const char *rel_pname, int, int, int rules_now, struct view_fhandle *fhandle,
                           struct view_vstat *vstat, int *is_link, unsigned int *name_state, unsigned int *value,
                           tbs_uuid_t *) {
    // Counted before the table lookup, so misses count too; on a hit the count goes into the
    // handle's first word, making successive handles differ.
    ++snapshot_view.name_lookups;
    // A nonzero rules_now selects the unfrozen table, zero the frozen one.
    const auto &table = rules_now != 0 ? snapshot_view.unfrozen : snapshot_view.frozen;
    const auto found = table.find(rel_pname);
    if (found == table.end()) return TBS_ST_NOT_FOUND;
    *fhandle = view_fhandle_t{};
    fhandle->words[0] = static_cast<unsigned int>(snapshot_view.name_lookups);
    *vstat = view_vstat_t{};
    vstat->mtype = found->second.mtype;
    vstat->obj_oid = found->second.object;
    // Reported as a link only when the entry's mtype is a symlink.
    if (is_link != nullptr) *is_link = found->second.mtype == VOB_MTYPE_SYMLINK ? 1 : 0;
    if (name_state != nullptr) *name_state = found->second.state;
    if (value != nullptr) *value = static_cast<unsigned int>(found->second.rule);
    return TBS_ST_OK;
}

// The flag is set even when a failing status is configured.
tbs_status_t ws_ok_to_load(ws_h_t *, int *flag) {
    *flag = snapshot_view.ok_to_load ? 1 : 0;
    return snapshot_view.ok_to_load_status;
}

// Rules are appended before the status is returned, so they are recorded even on failure.
tbs_status_t ws_add_scopes(ws_h_t *, const char **rules, int count, int) {
    for (int i = 0; i < count; ++i) snapshot_view.load_rules.emplace_back(rules[i]);
    return snapshot_view.add_scopes_status;
}

// Every byte of the oid is the view index plus one, so each view's handle yields a distinct oid.
tbs_oid_t ws_get_ws_oid(const ws_h_t *handle) {
    tbs_oid_t oid{};
    std::memset(&oid, view_of(handle) + 1, sizeof oid);
    return oid;
}

// Answers from the modified field alone; the file's stat is not consulted.
tbs_status_t ws_is_modified_wso(ws_h_t *, int, const char *, const struct tbs_fstat_db *, int, int *modified) {
    *modified = snapshot_view.modified ? 1 : 0;
    return TBS_ST_OK;
}

tbs_status_t ws_vob_op_update_obj(ws_h_t *, const tbs_uuid_t *, const tbs_oid_t *element, int code) {
    return updated("update_obj " + std::to_string(code) + " " + text(element));
}

tbs_status_t ws_vob_op_update_name(ws_h_t *, const tbs_uuid_t *, const tbs_oid_t *directory, tbs_dbid_t named,
                                   const char *name, int code) {
    return updated("update_name " + std::to_string(code) + " " + text(directory) + " " + std::to_string(named) + " " +
                   name);
}

// Includes the handle's view index, e.g. "load_scope_ver 2 0 \src\hello.c <oid> 1" for code 2,
// view 0, reload 1.
tbs_status_t ws_vob_op_load_scope_ver(ws_h_t *handle, const char *rel_pname, const tbs_oid_t *version, int reload,
                                      int code) {
    return updated("load_scope_ver " + std::to_string(code) + " " + std::to_string(view_of(handle)) + " " +
                   rel_pname + " " + text(version) + " " + std::to_string(reload));
}

// Directories and names are recorded as given, in source then target order.
tbs_status_t ws_vob_op_rename_scope(ws_h_t *, const char *source_dir, const char *source_name, const char *target_dir,
                                    const char *target_name) {
    return updated(std::string("rename_scope ") + source_dir + " " + source_name + " " + target_dir + " " +
                   target_name);
}

// An unknown oid answers no scopes with success and opens nothing; a known one answers a calloc'd,
// null-terminated array of strdup copies, counted in open_scopes until view_ws_free_scopes.
tbs_status_t view_ws_get_obj_scopes(struct view_handle *, const tbs_uuid_t *, const tbs_oid_t *oid, unsigned int,
                                    char ***pnames, unsigned int *count) {
    *pnames = nullptr;
    *count = 0;
    const auto found = snapshot_view.scopes.find(text(oid));
    if (found == snapshot_view.scopes.end()) return TBS_ST_OK;
    const std::vector<std::string> &scopes = found->second;
    *pnames = static_cast<char **>(std::calloc(scopes.size() + 1, sizeof(char *)));
    for (std::size_t i = 0; i < scopes.size(); ++i) (*pnames)[i] = strdup(scopes[i].c_str());
    *count = static_cast<unsigned int>(scopes.size());
    ++snapshot_view.open_scopes;
    return TBS_ST_OK;
}

// A null array returns 0 without touching open_scopes; otherwise each entry and the array are
// freed and the count goes down.
int view_ws_free_scopes(struct view_handle *, char **pnames, unsigned int count) {
    if (pnames == nullptr) return 0;
    for (unsigned int i = 0; i < count; ++i) std::free(pnames[i]);
    std::free(pnames);
    --snapshot_view.open_scopes;
    return 1;
}

// A pathname of the loaded table answers its object (its version's dbid in the handle's first
// word); any other answers the mount lookups' record.
tbs_status_t view_ws_lookup_pn(const char *pname, int follow, int, struct view_handle **view,
                               struct view_fhandle *fhandle, struct view_vstat *vstat, tbs_oid_t *vob_oid,
                               tbs_uuid_t *, int *, int *is_vob_root, tbs_uuid_t *replica_uuid,
                               struct view_fhandle *, struct view_fhandle *, size_t leaf_size, char *leaf) {
    // Outputs are cleared first so a miss leaves no stale view or leaf behind.
    if (view != nullptr) *view = nullptr;
    if (leaf != nullptr && leaf_size > 0) leaf[0] = '\0';
    // A nonzero follow looks in through_link, otherwise in loaded.
    const auto &table = follow ? snapshot_view.through_link : snapshot_view.loaded;
    // A table hit never touches the lookup record, so lookup.calls counts only misses.
    if (const auto found = table.find(pname); found != table.end()) {
        if (fhandle != nullptr) {
            *fhandle = view_fhandle_t{};
            fhandle->words[0] = found->second.version;
        }
        if (vstat != nullptr) {
            *vstat = view_vstat_t{};
            vstat->mtype = found->second.mtype;
        }
        if (is_vob_root != nullptr) *is_vob_root = found->second.vob_root ? 1 : 0;
        return TBS_ST_OK;
    }
    // On a miss the record counts the call and keeps its follow, and fills the oids and root flag
    // only when its status is TBS_ST_OK.
    vobtest::SnapshotLookup &lookup = snapshot_view.lookup;
    ++lookup.calls;
    lookup.last_follow = follow;
    if (lookup.status == TBS_ST_OK) {
        if (vob_oid != nullptr) *vob_oid = lookup.vob_oid;
        if (replica_uuid != nullptr) *replica_uuid = lookup.replica_uuid;
        if (is_vob_root != nullptr) *is_vob_root = lookup.is_root;
    }
    return lookup.status;
}

// Recorded into updates rather than a separate list, so tests see the check before the
// rename_scope it precedes; *ok is set even when a failing status is configured.
tbs_status_t ws_is_rename_ok(ws_h_t *handle, const char *source_dir, const char *source_leaf, const char *target_dir,
                             int, int *ok) {
    snapshot_view.updates.push_back("rename_ok " + std::to_string(view_of(handle)) + " " + source_dir + " " +
                                    source_leaf + " " + target_dir);
    *ok = snapshot_view.rename_ok ? 1 : 0;
    return snapshot_view.rename_ok_status;
}

}  // extern "C"
