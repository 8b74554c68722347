// Keeping a snapshot view in step after VOB operations: the hooks the VOB library calls, with
// their load preferences and progress observer, the loads and unloads of the names and
// objects concerned, the rename of a loaded name, and the removal of names an automatic view
// no longer sees.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kssvclib/imsg.h"
#include "tbssvclib/tbs_ids.h"
#include "tbssvclib/tbs_msg.h"
#include "tbssvclib/tbs_pname.h"
#include "viewclilib/view_dirs.h"
#include "viewclilib/view_msg.h"
#include "viewclilib/view_ws_load.h"
#include "viewclilib/view_ws_state.h"
#include "vobstorlib/obj_pname.h"
#include "vobstorlib/vob_obj.h"
#include "ws_handle.h"

namespace {

using ws_internal::kTag;
using ws_internal::notify;

// Size of the local pathname buffers in this file.
constexpr std::size_t kPnameSize = 1024;
// Number of directory entries asked per view_frz_readdir call, which is also the size of the entry
// array.
constexpr unsigned int kFrzBatch = 1024;
// Size in bytes of the packed buffer passed to each view_readdir call.
constexpr std::size_t kReadBatch = 1024;

// Load operations passed through to ws_update_name, ws_update_obj and ws_update_scopes.
enum : int { kLoad = 1, kUnload = 2 };

// Rename outcomes.
enum : int { kNeitherLoaded = 0, kBothLoaded = 1, kOneLoaded = 5 };

// View catalog indexes.
enum : int {
    kMsgUnloadedHijackedSaved = 234,
    kMsgBadUpdateOp = 283,
    kMsgObjectNotLoaded = 285,
    kMsgRenameOp = 287,
    kMsgRenamingHijacked = 295,
    kMsgMoveNeedsBothLoaded = 323,
    kMsgCopiesNotUpdated = 328,
    kMsgSlinkNotRemoved = 400,
    kMsgCantLoadCheckRules = 418,
};

// kActionRename is compared with an update's action in progress_adding_wso; kCheckin is the hook
// code of a checkin in ws_vob_op_load_scope_ver, and the rename message is not shown during it.
constexpr int kActionRename = 2;
constexpr int kCheckin = 4;

const imsg_msg_table_t *view_catalog() { return _view_view_msg_table_adr(); }

// Handler table swapped by ws_vob_op_set_update_handlers and read once per hook call; while it is
// null, or a slot is null, the built-in function of this file is used.
std::atomic<const ws_update_handlers_t *> registered{nullptr};

void trace(int level, const char *format, const char *text) {
    if (imsg_should_trace(kTag, level)) imsg_print_shared(IMSG_TRACE, kTag, nullptr, IMSG_LITERAL, format, text);
}

// Logs an internal error naming the code, with the caller's line, and always returns
// TBS_ST_FAILED.
tbs_status_t unhandled_op(int code, int line) {
    char text[64];
    std::snprintf(text, sizeof text, "Unhandled WS VOB OP - %d.", code);
    ws_internal::internal_error(kTag, __FILE__, line, text);
    return TBS_ST_FAILED;
}

// The hook code that HookScope stored in user_data, cast back to an int.
int op_of(ws_load_observer_t *obs) { return static_cast<int>(reinterpret_cast<intptr_t>(obs->user_data)); }

// Prints each object added by the load; a rename with a non-empty rename leaf also prints the
// renaming-hijacked message, unless the hook code is the checkin code. It never asks to cancel.
tbs_status_t progress_adding_wso(ws_load_observer_t *obs, const char *pname, const view_ws_wso_upd_info_t *upd,
                                 uint32_t *cancel) {
    *cancel = 0;
    ws_internal::print_adding(pname, upd);
    if (static_cast<int>(upd->action) == kActionRename && upd->rename_leaf[0] != '\0' && op_of(obs) != kCheckin) {
        imsg_print(IMSG_PLAIN, view_catalog(), kMsgRenamingHijacked, upd->rename_leaf);
    }
    return TBS_ST_OK;
}

// Prints every unvisited record using the unloaded-hijacked-saved message index and never asks to
// cancel.
tbs_status_t progress_unvisited(ws_load_observer_t *, const ws_unvisited_wso_t *record, uint32_t *cancel) {
    *cancel = 0;
    ws_internal::print_unvisited(record, kMsgUnloadedHijackedSaved);
    return TBS_ST_OK;
}

// One hook call: the progress observer of code on the handle and the preferences added;
// the caller's observer is put back on every way out.
class HookScope {
public:
    // The code is stored in user_data so the callbacks can read it. The adding callback is
    // installed only when adding_texts is set, while the unvisited callback is always installed.
    // The preferences stay on the handle after the scope ends; only the observer is put back.
    HookScope(ws_h_t *handle, int code, uint32_t prefs, bool adding_texts) : handle_(handle) {
        progress_.user_data = reinterpret_cast<void *>(static_cast<intptr_t>(code));
        if (adding_texts) progress_.load_obj_adding_wso = progress_adding_wso;
        progress_.unvisited_wso = progress_unvisited;
        previous_ = ws_set_load_observer(handle, &progress_);
        ws_set_load_preferences(handle, prefs, 1);
    }
    HookScope(const HookScope &) = delete;
    HookScope &operator=(const HookScope &) = delete;
    ~HookScope() { ws_set_load_observer(handle_, previous_); }

private:
    ws_h_t *handle_;
    // Value-initialised, so callbacks that are not set are null. The handle points at this member
    // only while the scope lives, which is why the destructor must restore the previous observer.
    ws_load_observer_t progress_{};
    ws_load_observer_t *previous_ = nullptr;
};

// NO_UPD_COPY_ALIASES for one call unless the caller set it; cleared again on every way out.
class NoAliases {
public:
    // set_here_ records whether the flag was clear on entry, so the destructor clears it only in
    // that case and a caller's own setting survives.
    explicit NoAliases(ws_h_t *handle)
        : handle_(handle), set_here_((handle->load_prefs & WS_LOAD_PREF_NO_UPD_COPY_ALIASES) == 0) {
        handle->load_prefs |= WS_LOAD_PREF_NO_UPD_COPY_ALIASES;
    }
    NoAliases(const NoAliases &) = delete;
    NoAliases &operator=(const NoAliases &) = delete;
    ~NoAliases() {
        if (set_here_) handle_->load_prefs &= ~WS_LOAD_PREF_NO_UPD_COPY_ALIASES;
    }

private:
    ws_h_t *handle_;
    bool set_here_;
};

// The server's pathnames of an object, freed with the view.
class ObjScopes {
public:
    explicit ObjScopes(ws_h_t *handle) : handle_(handle) {}
    ObjScopes(const ObjScopes &) = delete;
    ObjScopes &operator=(const ObjScopes &) = delete;
    ~ObjScopes() {
        if (names_ != nullptr) view_ws_free_scopes(handle_->view_h, names_, count_);
    }
    // The names read here are released by the destructor through view_ws_free_scopes.
    tbs_status_t read(const tbs_uuid_t *replica, const tbs_oid_t *oid) {
        return view_ws_get_obj_scopes(handle_->view_h, replica, oid, 0, &names_, &count_);
    }
    // Gives zero when the server returned no name array, whatever count_ holds.
    unsigned int count() const { return names_ != nullptr ? count_ : 0; }
    // No bounds check is made: i must be below count().
    const char *operator[](unsigned int i) const { return names_[i]; }

private:
    ws_h_t *handle_;
    ks_canon_pname_p_t *names_ = nullptr;
    unsigned int count_ = 0;
};

// dir, "\" and leaf; false (an internal error) when the result does not fit.
bool joined(const char *dir, const char *leaf, std::string *out) {
    char buffer[kPnameSize];
    // A non-zero result from ws_concat_pname_sz means the result did not fit; *out is then left
    // unchanged and callers report the pathname as too long.
    if (ws_concat_pname_sz(buffer, sizeof buffer, dir, leaf) != 0) return false;
    *out = buffer;
    return true;
}

// The local pathname of an object of the VOB of replica through the VOB library, without
// its version-extended marker.
tbs_status_t pname_in_view(ws_h_t *handle, const tbs_uuid_t *replica, const tbs_oid_t *oid, size_t size,
                           char *buffer) {
    // Steps run in order: the VOB handle from the replica, oid to dbid, the view tag from the root
    // pathname, then dbid to pathname under that tag. The first failure stops the chain, leaves
    // the buffer empty and is returned. size must be at least one, since buffer[0] is always
    // written.
    buffer[0] = '\0';
    vob_vob_h_t vobh = nullptr;
    tbs_status_t status = ws_get_vob(replica, 1, &vobh);
    tbs_dbid_t dbid = 0;
    if (status == TBS_ST_OK) status = vob_obj_oid_to_dbid(vobh, oid, &dbid);
    char tag[kPnameSize] = "";
    if (status == TBS_ST_OK) {
        status = ws_get_view(handle->root_pname, nullptr, sizeof tag, tag, 0, nullptr, 0, nullptr, 0, nullptr, 0,
                             nullptr);
    }
    if (status == TBS_ST_OK) status = vob_obj_to_pname(vobh, dbid, tag, 1, 0, size, buffer);
    if (status != TBS_ST_OK) {
        buffer[0] = '\0';
        return status;
    }
    tbs_strip_ver_ext_chars(buffer);
    return TBS_ST_OK;
}

// A directory pathname of a rename less its leading separator, as the server and the disk
// take it.
const char *less_separator(const char *dir) { return dir[0] == '\\' || dir[0] == '/' ? dir + 1 : dir; }

// Whether the checkin shortcut is on: HVANE_WS_CHECKIN_EVAL_CSPEC_HACK exactly "TRUE", read
// once per process.
bool checkin_shortcut() {
    // A function-local static is initialised once, so later changes to the environment are
    // ignored; the match is case-sensitive, so "true" leaves the shortcut off.
    static const bool on = [] {
        const char *value = std::getenv("HVANE_WS_CHECKIN_EVAL_CSPEC_HACK");
        return value != nullptr && std::strcmp(value, "TRUE") == 0;
    }();
    return on;
}

}  // namespace

extern "C" {

// ---- the hooks ----

const ws_update_handlers_t *ws_vob_op_set_update_handlers(const ws_update_handlers_t *handlers) {
    // Returns the table that was registered before; passing null brings back the built-in paths.
    // Only the pointer is stored, so the table must stay valid while it is registered.
    return registered.exchange(handlers);
}

// Maps the hook code to a load operation and preferences, installs a HookScope, and then calls the
// registered update_name or ws_update_name with a null directory pathname, so the directory is
// found from its oid.
tbs_status_t ws_vob_op_update_name(ws_h_t *handle, const tbs_uuid_t *replica_uuid, const tbs_oid_t *directory_oid,
                                   tbs_dbid_t, const char *name, int code) {
    ws_internal::trace_called(kTag, "ws_vob_op_update_name");
    int automatic = 0;
    const tbs_status_t status = ws_get_is_automatic_view(handle, &automatic);
    if (status != TBS_ST_OK) {
        ws_internal::internal_error(kTag, __FILE__, __LINE__, "ws_get_is_automatic_view");
        return status;
    }
    // The no-version-update preference applies only to views that are not automatic.
    const uint32_t no_version_update = automatic != 0 ? 0 : WS_LOAD_PREF_WSFILE_NVER_UPD;
    uint32_t prefs = 0;
    int load_op = kLoad;
    bool adding_texts = true;
    switch (code) {
    // Code 6 unloads: the handle's preferences are cleared before the scope sets preferences of
    // zero.
    case 6:
        ws_set_load_preferences(handle, 0, 0);
        load_op = kUnload;
        break;
    case 7:
        // Codes 7 and 8 include AUTO_SCOPE_RULE_GEN, so ws_update_name_get_scopes may create a
        // load rule for a name that has no scope; code 9 does not, so such a name is not loaded.
        prefs = WS_LOAD_PREF_UPDATE_FOR_MKELEM | WS_LOAD_PREF_AUTO_SCOPE_RULE_GEN | WS_LOAD_PREF_WSFILE_UPD_MOD |
                WS_LOAD_PREF_WALK_DIRONLY;
        adding_texts = false;
        break;
    case 8:
        prefs = WS_LOAD_PREF_AUTO_SCOPE_RULE_GEN | WS_LOAD_PREF_WSFILE_UPD_MOD | no_version_update;
        break;
    case 9:
        prefs = WS_LOAD_PREF_WSFILE_UPD_MOD | no_version_update;
        break;
    default:
        // Unknown codes are rejected before the observer or the preferences are touched.
        return unhandled_op(code, __LINE__);
    }
    // The scope restores the caller's observer on each return below.
    HookScope scope(handle, code, prefs, adding_texts);
    const ws_update_handlers_t *handlers = registered.load();
    if (handlers != nullptr && handlers->update_name != nullptr) {
        return handlers->update_name(handlers->user_data, code, handle, replica_uuid, directory_oid, nullptr, name,
                                     load_op);
    }
    return ws_update_name(handle, replica_uuid, directory_oid, nullptr, name, load_op);
}

// Code 0 unloads with the preferences cleared, code 1 only warns, and the other accepted codes
// load with the preferences of their case; code 4 also hides the adding texts.
tbs_status_t ws_vob_op_update_obj(ws_h_t *handle, const tbs_uuid_t *replica_uuid, const tbs_oid_t *element_oid,
                                  int code) {
    ws_internal::trace_called(kTag, "ws_vob_op_update_obj");
    uint32_t prefs = 0;
    int load_op = kLoad;
    bool adding_texts = true;
    switch (code) {
    case 0:
        ws_set_load_preferences(handle, 0, 0);
        load_op = kUnload;
        break;
    case 1:
        // Code 1 returns before any HookScope, so neither the observer nor the preferences change.
        imsg_print(IMSG_WARNING, view_catalog(), kMsgSlinkNotRemoved);
        return TBS_ST_OK;
    case 2:
    case 10:
        prefs = WS_LOAD_PREF_WALK_DIRONLY;
        break;
    case 3:
        prefs = WS_LOAD_PREF_WSFILE_NVER_UPD | WS_LOAD_PREF_WSFILE_UPD_MOD | WS_LOAD_PREF_WALK_DIRONLY;
        break;
    case 4:
        prefs = WS_LOAD_PREF_WSFILE_UPD_MOD | WS_LOAD_PREF_WALK_DIRONLY;
        adding_texts = false;
        break;
    case 5:
        prefs = WS_LOAD_PREF_WSFILE_UPD_MOD;
        break;
    default:
        return unhandled_op(code, __LINE__);
    }
    HookScope scope(handle, code, prefs, adding_texts);
    const ws_update_handlers_t *handlers = registered.load();
    if (handlers != nullptr && handlers->update_obj != nullptr) {
        return handlers->update_obj(handlers->user_data, code, handle, replica_uuid, element_oid, load_op);
    }
    return ws_update_obj(handle, replica_uuid, element_oid, load_op);
}

tbs_status_t ws_vob_op_rename_scope(ws_h_t *handle, const char *source_dir, const char *source_name,
                                    const char *target_dir, const char *target_name) {
    // Renames install no HookScope and change no preferences; the call is only forwarded.
    ws_internal::trace_called(kTag, "ws_vob_op_rename_scope");
    const ws_update_handlers_t *handlers = registered.load();
    if (handlers != nullptr && handlers->rename_scope != nullptr) {
        return handlers->rename_scope(handlers->user_data, handle, source_dir, source_name, target_dir, target_name);
    }
    return ws_rename_scope(handle, source_dir, source_name, target_dir, target_name);
}

tbs_status_t ws_vob_op_load_scope_ver(ws_h_t *handle, const char *rel_pname, const tbs_oid_t *version_oid,
                                      int reload, int code) {
    ws_internal::trace_called(kTag, "ws_vob_op_load_scope_ver");
    int web_view = 0;
    // The web-view query runs before the code is checked, so its failure is returned even for an
    // unknown code.
    const tbs_status_t status = ws_get_is_web_view(handle, &web_view);
    if (status != TBS_ST_OK) return status;
    uint32_t prefs = 0;
    bool shortcut = false;
    if (code == 2) {
        prefs = WS_LOAD_PREF_WALK_DIRONLY;
        // For a web view, code 2 never reloads, whatever the caller asked.
        if (web_view != 0) reload = 0;
    } else if (code == kCheckin) {
        prefs = WS_LOAD_PREF_WSFILE_UPD_MOD | WS_LOAD_PREF_WALK_DIRONLY;
        // The environment switch is consulted only for checkins.
        shortcut = checkin_shortcut();
    } else {
        return unhandled_op(code, __LINE__);
    }
    HookScope scope(handle, code, prefs, true);
    if (shortcut) {
        // The config spec, not the version given, decides what is loaded.
        if (imsg_should_trace(kTag, 1)) {
            imsg_print_shared(IMSG_WARNING, kTag, nullptr, IMSG_LITERAL,
                              "Workspace CHECKIN_EVAL_CSPEC_HACK is enabled!\n");
        }
        // This path ignores version_oid, reload and any registered handler.
        return ws_load_scopes(handle, &rel_pname, 1);
    }
    const ws_update_handlers_t *handlers = registered.load();
    if (handlers != nullptr && handlers->load_scope_ver != nullptr) {
        return handlers->load_scope_ver(handlers->user_data, code, handle, rel_pname, version_oid, reload);
    }
    return ws_load_scope_ver(handle, rel_pname, version_oid, reload);
}

// ---- names and objects ----

tbs_status_t ws_update_name_get_scopes(ws_h_t *handle, const tbs_uuid_t *replica_uuid, const tbs_oid_t *directory_oid,
                                       const char *dir_pname, const char *name, int load_op, char ***pnames,
                                       unsigned int *count, int *new_rule) {
    // On success *pnames is either null with *count zero, meaning there is nothing to update, or a
    // calloc'd list of strdup'd pathnames that the caller releases with ws_free_expand_scopes.
    ws_internal::trace_called(kTag, "ws_update_name_get_scopes");
    *pnames = nullptr;
    *count = 0;
    *new_rule = 0;
    ObjScopes scopes(handle);
    tbs_status_t status = scopes.read(replica_uuid, directory_oid);
    if (status != TBS_ST_OK) return status;
    std::vector<std::string> found;
    for (unsigned int i = 0; i < scopes.count(); ++i) {
        std::string pname;
        // Each scope of the directory is joined with the name, e.g. scope "vob\\src" and name
        // "x.c" give "vob\\src\\x.c".
        if (!joined(scopes[i], name, &pname)) return ws_internal::too_long(kTag, __FILE__, __LINE__);
        found.push_back(pname);
    }
    // A new rule is made only when the directory has no scope, the operation is a load and
    // AUTO_SCOPE_RULE_GEN is on; it is the directory's pathname turned into a scope under the root
    // and joined with the name, and *new_rule tells the caller to add it.
    if (found.empty() && load_op == kLoad && (handle->load_prefs & WS_LOAD_PREF_AUTO_SCOPE_RULE_GEN) != 0) {
        char looked_up[kPnameSize] = "";
        // When the lookup fails, looked_up stays empty and the check below reports the internal
        // error.
        if (dir_pname == nullptr &&
            pname_in_view(handle, replica_uuid, directory_oid, sizeof looked_up, looked_up) == TBS_ST_OK) {
            dir_pname = looked_up;
        }
        if (dir_pname == nullptr || dir_pname[0] == '\0') {
            ws_internal::internal_error(kTag, __FILE__, __LINE__, "No directory pathname for a new load rule.");
            return TBS_ST_FAILED;
        }
        char scope[kPnameSize] = "";
        status = ws_pname_to_scope(handle->root_pname, dir_pname, sizeof scope, scope);
        if (status != TBS_ST_OK) return status;
        std::string pname;
        if (!joined(scope, name, &pname)) return ws_internal::too_long(kTag, __FILE__, __LINE__);
        found.push_back(pname);
        *new_rule = 1;
    } else if (found.empty() && load_op == kUnload) {
        trace(2, "Unload name: assuming that \"%s\" doesn't have an explicit load rule (so not unloading it).\n",
              name);
    }
    if (found.empty()) return TBS_ST_OK;
    // calloc zeroes the list, so entries past a failed strdup are null; on failure the i strings
    // made so far are given to ws_free_expand_scopes.
    auto **list = static_cast<char **>(std::calloc(found.size(), sizeof(char *)));
    if (list == nullptr) return TBS_ST_NO_MEMORY;
    for (std::size_t i = 0; i < found.size(); ++i) {
        list[i] = strdup(found[i].c_str());
        if (list[i] == nullptr) {
            ws_free_expand_scopes(list, static_cast<unsigned int>(i));
            return TBS_ST_NO_MEMORY;
        }
    }
    *pnames = list;
    *count = static_cast<unsigned int>(found.size());
    return TBS_ST_OK;
}

tbs_status_t ws_update_name(ws_h_t *handle, const tbs_uuid_t *replica_uuid, const tbs_oid_t *directory_oid,
                            const char *dir_pname, const char *name, int load_op) {
    ws_internal::trace_called(kTag, "ws_update_name");
    // A null or empty name is rejected before the view handle is touched.
    if (name == nullptr || name[0] == '\0') return TBS_ST_INVALID_ARG;
    tbs_status_t status = ws_ensure_view_handle(handle);
    if (status != TBS_ST_OK) return status;
    char **pnames = nullptr;
    unsigned int count = 0;
    int new_rule = 0;
    status = ws_update_name_get_scopes(handle, replica_uuid, directory_oid, dir_pname, name, load_op, &pnames, &count,
                                       &new_rule);
    // Zero scopes with success means there is nothing to load or unload.
    if (status != TBS_ST_OK || count == 0) return status;
    // Both the rule addition and the update run with NO_UPD_COPY_ALIASES set.
    NoAliases no_aliases(handle);
    // A generated rule is added before the update, so ws_update_scopes runs with the new rule
    // already in place.
    if (new_rule != 0) status = ws_add_scopes(handle, const_cast<const char **>(pnames), static_cast<int>(count), 1);
    if (status == TBS_ST_OK) status = ws_update_scopes(handle, count, pnames, load_op);
    ws_free_expand_scopes(pnames, count);
    return status;
}

tbs_status_t ws_update_obj(ws_h_t *handle, const tbs_uuid_t *replica_uuid, const tbs_oid_t *element_oid, int load_op) {
    ws_internal::trace_called(kTag, "ws_update_obj");
    tbs_status_t status = ws_ensure_view_handle(handle);
    if (status != TBS_ST_OK) return status;
    // Text forms of the replica and the oid, used for the trace and for the not-loaded error.
    char replica_text[TBS_ID_STR_SIZE];
    char oid_text[TBS_ID_STR_SIZE];
    tbs_uuid_to_str(replica_uuid, replica_text);
    tbs_oid_to_str(element_oid, oid_text);
    if (imsg_should_trace(kTag, 4)) {
        imsg_print_shared(IMSG_TRACE, kTag, nullptr, IMSG_LITERAL, "replica %s obj %s op %d\n", replica_text, oid_text,
                          load_op);
    }
    ObjScopes scopes(handle);
    status = scopes.read(replica_uuid, element_oid);
    if (status != TBS_ST_OK) return status;
    std::vector<const char *> list;
    for (unsigned int i = 0; i < scopes.count(); ++i) {
        trace(4, "relevant scope: %s\n", scopes[i]);
        list.push_back(scopes[i]);
    }
    NoAliases no_aliases(handle);
    // list points into the storage of scopes, which is still alive here, since scopes is destroyed
    // only after this call returns.
    if (!list.empty()) return ws_update_scopes(handle, static_cast<unsigned int>(list.size()), list.data(), load_op);
    // Unloading an object that has no scope is a no-op that succeeds.
    if (load_op == kUnload) return TBS_ST_OK;
    if (load_op != kLoad) {
        tbs_log_int_error(kTag, view_catalog(), kMsgBadUpdateOp, __FILE__, __LINE__, 0, load_op);
        return TBS_ST_FAILED;
    }
    char pname[kPnameSize] = "";
    // A load with no scope always fails: the message names the object's pathname when it can be
    // found, and otherwise its replica and oid.
    if (pname_in_view(handle, replica_uuid, element_oid, sizeof pname, pname) == TBS_ST_OK && pname[0] != '\0') {
        imsg_print(IMSG_ERROR, view_catalog(), kMsgCantLoadCheckRules, pname);
    } else {
        imsg_print(IMSG_ERROR, view_catalog(), kMsgObjectNotLoaded, replica_text, oid_text);
    }
    return TBS_ST_FAILED;
}

// ---- renames ----

tbs_status_t ws_rename_eval(ws_h_t *handle, const char *source_dir, const char *source_leaf, const char *target_dir,
                            int silent, int *outcome) {
    // "Loaded" means ws_is_item_frozen reports the source item, or the target directory with a
    // null leaf, as frozen. The outcome is 1 when both are loaded, 5 when only one is (with an
    // error printed unless silent) and 0 when neither is; it stays 0 on any error.
    ws_internal::trace_called(kTag, "ws_rename_eval");
    *outcome = kNeitherLoaded;
    if (source_dir == nullptr || source_leaf == nullptr || target_dir == nullptr) return TBS_ST_INVALID_ARG;
    int source_loaded = 0;
    int target_loaded = 0;
    // Leading separators are dropped before the frozen checks.
    tbs_status_t status = ws_is_item_frozen(less_separator(source_dir), source_leaf, handle, &source_loaded);
    if (status == TBS_ST_OK) status = ws_is_item_frozen(less_separator(target_dir), nullptr, handle, &target_loaded);
    if (status != TBS_ST_OK) return status;
    if (source_loaded != 0 && target_loaded != 0) {
        *outcome = kBothLoaded;
    } else if (source_loaded != 0 || target_loaded != 0) {
        *outcome = kOneLoaded;
        if (silent == 0) {
            imsg_print(IMSG_ERROR, view_catalog(), kMsgMoveNeedsBothLoaded, source_dir, "\\", source_leaf, target_dir);
        }
    }
    return TBS_ST_OK;
}

tbs_status_t ws_is_rename_ok(ws_h_t *handle, const char *source_dir, const char *source_leaf, const char *target_dir,
                             int silent, int *ok) {
    ws_internal::trace_called(kTag, "ws_is_rename_ok");
    *ok = 0;
    int outcome = kNeitherLoaded;
    const tbs_status_t status = ws_rename_eval(handle, source_dir, source_leaf, target_dir, silent, &outcome);
    // Neither loaded or both loaded is acceptable; *ok stays 0 when the evaluation fails.
    if (status == TBS_ST_OK) *ok = outcome != kOneLoaded ? 1 : 0;
    return status;
}

tbs_status_t ws_rename_warn_if_slinks(ws_h_t *handle, const char *source_dir, const char *target_dir) {
    ws_internal::trace_called(kTag, "ws_rename_warn_if_slinks");
    int uses_slinks = 0;
    tbs_status_t status = ws_get_uses_slinks(handle, &uses_slinks);
    // Nothing is checked for views that use symbolic links, or when the query fails.
    if (status != TBS_ST_OK || uses_slinks != 0) return status;
    ks_canon_pname_p_t dirs[] = {const_cast<char *>(source_dir), const_cast<char *>(target_dir)};
    ks_canon_pname_p_t *aliases = nullptr;
    unsigned int count = 0;
    // The two directories are passed with their leading separators; any alias of either one prints
    // the warning, and the result is still OK.
    status = view_ws_get_scope_aliases(handle->view_h, dirs, 2, &aliases, &count);
    if (status != TBS_ST_OK) return status;
    if (aliases != nullptr && count != 0) imsg_print(IMSG_WARNING, view_catalog(), kMsgCopiesNotUpdated);
    if (aliases != nullptr) view_ws_free_scope_aliases(handle->view_h, aliases, count);
    return TBS_ST_OK;
}

tbs_status_t ws_rename_do_rename(ws_h_t *handle, const char *source_dir, const char *source_leaf,
                                 const char *target_dir, const char *target_leaf) {
    ws_internal::trace_called(kTag, "ws_rename_do_rename");
    ws_dflt_observer_t dflt{};
    ws_h_t *session = nullptr;
    // The rename runs in its own load session with a default observer: the begin notification, the
    // alias warning, the server rename and then the disk rename, each step only after the previous
    // one succeeded.
    tbs_status_t status = ws_begin_load_session(&dflt, handle, 0, 0, &session);
    if (status == TBS_ST_OK) {
        status = notify(session, false, &ws_load_observer_t::rename_begin, source_dir, source_leaf, target_dir,
                        target_leaf);
        if (status == TBS_ST_OK) status = ws_rename_warn_if_slinks(session, source_dir, target_dir);
        if (status == TBS_ST_OK) {
            status = view_ws_rename_object(session->view_h, less_separator(source_dir), source_leaf,
                                           less_separator(target_dir), target_leaf);
        }
        if (status == TBS_ST_OK) {
            status = ws_rename_wso(session, less_separator(source_dir), source_leaf, less_separator(target_dir),
                                   target_leaf);
        }
        // The end notification, when set, decides the outcome; a cancel gives 1001.
        if (session->cancelled == 0 && session->observer != nullptr && session->observer->rename_end != nullptr) {
            status = notify(session, false, &ws_load_observer_t::rename_end, source_dir, source_leaf, target_dir,
                            target_leaf, status);
        }
        // Only a fully successful rename is committed; otherwise the session ends without commit.
        if (status == TBS_ST_OK) session->session_commit = 1;
        const tbs_status_t closed = ws_end_load_session(&session);
        // The status of ending the session is used only when every earlier step succeeded.
        if (status == TBS_ST_OK) status = closed;
    }
    // The log pathname is cleared on every path, including when the session could not begin.
    handle->log_pname[0] = '\0';
    return status;
}

tbs_status_t ws_rename_scope(ws_h_t *handle, const char *source_dir, const char *source_name, const char *target_dir,
                             const char *target_name) {
    ws_internal::trace_called(kTag, "ws_rename_scope");
    // target_name is required here; ws_rename_eval checks the other arguments.
    if (target_name == nullptr) return TBS_ST_INVALID_ARG;
    int outcome = kNeitherLoaded;
    const tbs_status_t status = ws_rename_eval(handle, source_dir, source_name, target_dir, 0, &outcome);
    if (status != TBS_ST_OK) return status;
    switch (outcome) {
    case kNeitherLoaded:
        // Neither side loaded: nothing on disk changes, and only the alias warning may be printed.
        return ws_rename_warn_if_slinks(handle, source_dir, target_dir);
    case kBothLoaded:
        return ws_rename_do_rename(handle, source_dir, source_name, target_dir, target_name);
    case kOneLoaded:
        // One side loaded: the error was already printed by ws_rename_eval.
        return TBS_ST_FAILED;
    default:
        // Reached only if ws_rename_eval gives an outcome other than the three above.
        tbs_log_int_error(kTag, view_catalog(), kMsgRenameOp, __FILE__, __LINE__, 0, outcome);
        return TBS_ST_FAILED;
    }
}

// ---- names an automatic view no longer sees ----

tbs_status_t ws_remove_invisible_names(ws_h_t *handle, const view_fhandle_t *dir, const char *dir_pname) {
    // For automatic views only, compares the names in the frozen listing of dir (view_frz_readdir)
    // with its current listing (view_readdir). Names present only in the frozen listing are joined
    // with dir_pname and unloaded; other views return OK at once.
    ws_internal::trace_called(kTag, "ws_remove_invisible_names");
    tbs_status_t status = ws_ensure_view_handle(handle);
    if (status != TBS_ST_OK) return status;
    int automatic = 0;
    status = ws_get_is_automatic_view(handle, &automatic);
    if (status != TBS_ST_OK) {
        trace(1, "Trouble getting view type: %s \n", tbs_strerror(status));
        return status;
    }
    if (automatic == 0) return TBS_ST_OK;

    std::vector<std::string> loaded;
    // One entry array, reused for every batch.
    std::vector<view_dirent_t> entries(kFrzBatch);
    for (unsigned int cursor = 0;;) {
        unsigned int next = 0;
        unsigned int count = 0;
        int end = 0;
        status = view_frz_readdir(handle->view_h, dir, cursor, kFrzBatch, &next, &count, &end, entries.data());
        if (status != TBS_ST_OK) {
            trace(1, "Trouble querying view: %s \n", tbs_strerror(status));
            return status;
        }
        // The count is capped at the array size.
        for (unsigned int i = 0; i < count && i < kFrzBatch; ++i) {
            const view_dirent_t &entry = entries[i];
            // strnlen bounds names that fill their field without a terminating NUL.
            loaded.emplace_back(entry.name, strnlen(entry.name, sizeof entry.name));
        }
        // The loop also stops on an empty batch or a cursor that does not advance, so it cannot
        // loop forever.
        if (end != 0 || count == 0 || next == cursor) break;
        cursor = next;
    }

    std::vector<std::string> current;
    unsigned int offset = 0;
    // Each call fills the buffer with packed entries that are unpacked one by one; offset follows
    // the last unpacked entry so the next call resumes after it.
    for (int end = 0; end == 0;) {
        char buffer[kReadBatch];
        unsigned int last = 0;
        unsigned int used = 0;
        status = view_readdir(handle->view_h, dir, offset, sizeof buffer, &last, &used, &end, buffer);
        if (status != TBS_ST_OK) {
            trace(1, "Trouble querying to vob: %s \n", tbs_strerror(status));
            return status;
        }
        // An empty read ends the loop even without the end flag.
        if (used == 0) break;
        for (unsigned int at = 0; at < used;) {
            view_stream_entry_t entry{};
            const unsigned int length = view_stream_unpack(VIEW_STREAM_READDIR, buffer + at, used - at, &entry);
            // An entry that cannot be unpacked ends this buffer.
            if (length == 0) break;
            at += length;
            offset = entry.offset;
            std::string name(entry.name, entry.name_length);
            // "." and ".." are left out of the current names.
            if (name != "." && name != "..") current.push_back(std::move(name));
        }
        // The server's last offset is used when it is beyond the last unpacked entry.
        if (last > offset) offset = last;
    }

    // Both lists are sorted so binary_search can be used; a name listed twice in the frozen
    // listing yields its pathname twice.
    std::sort(loaded.begin(), loaded.end());
    std::sort(current.begin(), current.end());
    std::vector<std::string> invisible;
    for (const std::string &name : loaded) {
        if (!std::binary_search(current.begin(), current.end(), name)) {
            std::string pname;
            // A pathname that does not fit ends the call as too long, and nothing is unloaded.
            if (!joined(dir_pname, name.c_str(), &pname)) return ws_internal::too_long(kTag, __FILE__, __LINE__);
            invisible.push_back(pname);
        }
    }
    if (imsg_should_trace(kTag, 2)) {
        for (const std::string &name : loaded) trace(2, "***frz name: %s\n", name.c_str());
        for (const std::string &name : current) trace(2, "***cur name: %s\n", name.c_str());
        for (const std::string &pname : invisible) trace(2, "***invisible pname: %s\n", pname.c_str());
    }
    if (invisible.empty()) {
        if (imsg_should_trace(kTag, 1)) imsg_print_shared(IMSG_TRACE, kTag, nullptr, IMSG_LITERAL, "No invisible name found\n");
        return TBS_ST_OK;
    }
    std::vector<const char *> list;
    // The pointers refer to the strings in invisible, which stay alive until the unload returns.
    for (const std::string &pname : invisible) list.push_back(pname.c_str());
    return ws_unload_scopes(handle, list.data(), static_cast<unsigned int>(list.size()));
}

}  // extern "C"
