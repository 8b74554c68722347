// The default observer of a load session: progress messages, dots for objects that need no
// work, counters of loaded and skipped objects and bytes, and the question before loaded
// objects are dropped from the load rules.
#include "viewclilib/view_ws_observer.h"

#include <cstring>

#include "kssvclib/imsg.h"
#include "kssvclib/imsg_prompt.h"
#include "tbssvclib/tbs_ids.h"
#include "tbssvclib/tbs_msg.h"
#include "viewclilib/view_msg.h"
#include "viewclilib/view_ws_disk.h"
#include "viewclilib/view_ws_xfer.h"
#include "ws_handle.h"

namespace {

// View catalog indexes.
enum : int {
    kMsgLoadingScope = 217,
    kMsgDoneLoading = 218,
    kMsgProcessingDir = 219,
    kMsgEndDir = 220,
    kMsgMakingDir = 221,
    kMsgLoadingFile = 222,
    kMsgChangingMtime = 223,
    kMsgKeepingHijackedBase = 224,
    kMsgUpToDate = 225,
    kMsgDot = 226,
    kMsgDisallowed = 227,
    kMsgCheckedOut = 228,
    kMsgCheckedOutDot = 229,
    kMsgKeeping = 230,
    kMsgBeginUnload = 231,
    kMsgUnloadedNotRemoved = 232,
    kMsgUnloaded = 233,
    kMsgUnloadedHijackedSaved = 234,
    kMsgKeepingUnvisited = 235,
    kMsgIgnoring = 236,
    kMsgUnrecognizedState = 237,
    kMsgEliminated = 238,
    kMsgEliminatedName = 239,
    kMsgContinueQuestion = 240,
    kMsgRenamingHijacked = 295,
    kMsgCantLoad = 305,
    kMsgUnloadedCheckedOutSaved = 314,
    kMsgKeepingHijackedNoBase = 329,
    kMsgUnloadedDirSaved = 339,
    kMsgMakingSymlink = 381,
    kMsgSummary = 424,
    kMsgUnreadableTotal = 425,
    kMsgGeneration = 428,
    kMsgScopeOid = 430,
    kMsgEndVob = 432,
    kMsgReplicaUuid = 433,
    kMsgFamilyOid = 434,
};

// Values of upd->name_state and upd->action, compared after a cast to int.
constexpr int kNameDisallowed = 1;
constexpr int kNamePrivate = 3;
constexpr int kNameSameVersion = 5;
constexpr int kNameVerModified = 6;
constexpr int kNameModified = 8;
constexpr int kNameCheckedOut = 9;
constexpr int kActionNone = 0;
constexpr int kActionRename = 2;
constexpr int kActionSetMtime = 3;
// Placed between directory and leaf when unvisited objects are printed.
constexpr char kDirSeparator = '\\';

const imsg_msg_table_t *view_catalog() { return _view_view_msg_table_adr(); }

// user_data is set to the record by ws_init_default_observer, so obs must be the observer inside
// such a record.
ws_dflt_observer_t *record_of(ws_load_observer_t *obs) { return static_cast<ws_dflt_observer_t *>(obs->user_data); }

// Verbose output is on when tracing at level 1 is enabled for the workspace tag; it replaces dots
// with full lines.
bool verbose() { return imsg_should_trace(ws_internal::kTag, 1) != 0; }

// Rounds to the nearest kilobyte: 1535 bytes gives 1, 1536 gives 2, and 0 gives 0.
unsigned long long kilobytes(uint64_t bytes) { return static_cast<unsigned long long>((bytes + 512) / 1024); }

// Dots for quiet objects share one line; any other message first ends that line so that it starts
// on its own.
void end_dots(ws_dflt_observer_t *record) {
    if (record->dots_pending == 0) return;
    imsg_print(IMSG_PLAIN, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_LINE_END);
    record->dots_pending = 0;
}

void dot(ws_dflt_observer_t *record, int index) {
    imsg_print(IMSG_PLAIN, view_catalog(), index);
    // Marks the line as open, so the next full message ends it first.
    record->dots_pending = 1;
}

// The shared return of the entries: cancel cleared when given, status OK.
tbs_status_t no_cancel(uint32_t *cancel) {
    if (cancel != nullptr) *cancel = 0;
    return TBS_ST_OK;
}

}  // namespace

// Returns the text after the last '/' or '\', or pname itself when it has none; "a/b\c" gives "c",
// and a trailing separator gives "".
const char *ws_internal::leaf_of(const char *pname) {
    const char *leaf = pname;
    for (const char *c = pname; *c != '\0'; ++c) {
        if (*c == '/' || *c == '\\') leaf = c + 1;
    }
    return leaf;
}

// Picks the message by file type: directories and symlinks get their own, and anything else is
// reported as a file with its size.
void ws_internal::print_adding(const char *pname, const view_ws_wso_upd_info_t *upd) {
    if (upd->fstat.type == TBS_FTYPE_DIR) {
        imsg_print(IMSG_PLAIN, view_catalog(), kMsgMakingDir, pname);
    } else if (upd->fstat.type == TBS_FTYPE_SYMLINK) {
        imsg_print(IMSG_PLAIN, view_catalog(), kMsgMakingSymlink, pname, upd->cltxt_pname);
    } else {
        imsg_print(IMSG_PLAIN, view_catalog(), kMsgLoadingFile, pname, static_cast<unsigned long long>(upd->fstat.size));
    }
}

// saved_text is the message used when a saved copy exists, so the caller can choose it by object
// kind; the saved copy is shown by its leaf only.
void ws_internal::print_unvisited(const ws_unvisited_wso_t *record, int saved_text) {
    const char *dir = record->dir_pname != nullptr ? record->dir_pname : "";
    const char *leaf = record->leaf != nullptr ? record->leaf : "";
    switch (record->state) {
    case WS_UNVISITED_OUT_OF_SCOPE:
        if (record->saved_pname != nullptr && record->saved_pname[0] != '\0') {
            imsg_print(IMSG_PLAIN, view_catalog(), saved_text, dir, kDirSeparator, leaf,
                       ws_internal::leaf_of(record->saved_pname));
        } else {
            // Without a saved copy, the message tells whether the remove action removed the object
            // or kept it.
            imsg_print(IMSG_PLAIN, view_catalog(),
                       record->remove_action != WS_REMOVE_WSO_KEEP ? kMsgUnloaded : kMsgUnloadedNotRemoved, dir,
                       kDirSeparator, leaf);
        }
        break;
    case WS_UNVISITED_UNKNOWN:
        imsg_print(IMSG_PLAIN, view_catalog(), kMsgKeepingUnvisited, dir, kDirSeparator, leaf);
        break;
    case WS_UNVISITED_IGNORED:
        imsg_print(IMSG_PLAIN, view_catalog(), kMsgIgnoring, dir, kDirSeparator, leaf);
        break;
    default:
        imsg_print(IMSG_PLAIN, view_catalog(), kMsgUnrecognizedState, dir, kDirSeparator, leaf);
        break;
    }
}

extern "C" {

// The whole record is zeroed first, which also clears every counter and the dot state.
tbs_status_t ws_init_default_observer(ws_dflt_observer_t *record) {
    *record = ws_dflt_observer_t{};
    ws_load_observer_t &obs = record->observer;
    obs.user_data = record;
    obs.load_scope_begin = ws_dflt_notify_load_scope_begin;
    obs.load_obj_begin = ws_dflt_notify_load_obj_begin;
    obs.load_obj_adding_wso = ws_dflt_notify_load_obj_adding_wso;
    obs.load_dir_ents_begin = ws_dflt_notify_load_dir_ents_begin;
    obs.load_dir_ents_end = ws_dflt_notify_load_dir_ents_end;
    obs.load_obj_end = ws_dflt_notify_load_obj_end;
    obs.load_scope_end = ws_dflt_notify_load_scope_end;
    obs.removed_scopes = ws_dflt_notify_removed_scopes;
    obs.begin_unvisited_wsos = ws_dflt_notify_begin_unvisited_wsos;
    obs.unvisited_wso = ws_dflt_notify_unvisited_wso;
    obs.begin_session = ws_dflt_notify_begin_session;
    obs.end_session = ws_dflt_notify_end_session;
    obs.begin_session_auto = ws_dflt_notify_begin_session_auto;
    obs.load_scope_begin_auto = ws_dflt_notify_load_scope_begin_auto;
    obs.vob_begin = ws_dflt_notify_vob_begin;
    obs.vob_end = ws_dflt_notify_vob_end;
    return TBS_ST_OK;
}

// Resets only the per-session object counters.
tbs_status_t ws_dflt_notify_begin_session(ws_load_observer_t *obs, view_build_session_t, uint32_t *cancel) {
    ws_dflt_observer_t *record = record_of(obs);
    record->sess_unreadable_scopes = 0;
    record->sess_loaded = 0;
    record->sess_unreadable = 0;
    return no_cancel(cancel);
}

// Resets the session as begin_session does, then prints the generation.
tbs_status_t ws_dflt_notify_begin_session_auto(ws_load_observer_t *obs, view_build_session_t session,
                                               uint32_t generation, uint32_t *cancel) {
    ws_dflt_notify_begin_session(obs, session, cancel);
    imsg_print(IMSG_PLAIN, view_catalog(), kMsgGeneration, generation);
    return no_cancel(cancel);
}

// Ends any dot line before the summary; the warning adds up unreadable scopes and objects only
// when either is nonzero.
tbs_status_t ws_dflt_notify_end_session(ws_load_observer_t *obs, const char *, int, uint32_t *cancel) {
    ws_dflt_observer_t *record = record_of(obs);
    end_dots(record);
    imsg_print(IMSG_PLAIN, view_catalog(), kMsgSummary, static_cast<int>(record->sess_loaded),
               static_cast<int>(record->sess_unreadable), kilobytes(record->sess_bytes));
    if (record->sess_unreadable_scopes != 0 || record->sess_unreadable > 0) {
        imsg_print(IMSG_WARNING, view_catalog(), kMsgUnreadableTotal, static_cast<int>(record->sess_unreadable_scopes),
                   static_cast<int>(record->sess_unreadable));
    }
    return no_cancel(cancel);
}

// Clears the per-scope counters that ws_dflt_notify_load_scope_end reports; the scope is named
// only in verbose mode.
tbs_status_t ws_dflt_notify_load_scope_begin(ws_load_observer_t *obs, const char *scope, uint32_t *cancel) {
    ws_dflt_observer_t *record = record_of(obs);
    record->scope_loaded = 0;
    record->scope_bytes = 0;
    record->scope_unreadable = 0;
    if (verbose()) {
        end_dots(record);
        imsg_print(IMSG_TRACE, view_catalog(), kMsgLoadingScope, scope);
    }
    return no_cancel(cancel);
}

tbs_status_t ws_dflt_notify_load_scope_begin_auto(ws_load_observer_t *obs, const char *scope,
                                                  const tbs_oid_t *scope_oid, const tbs_oid_t *vob_oid,
                                                  uint32_t *cancel) {
    ws_dflt_notify_load_scope_begin(obs, scope, cancel);
    if (verbose()) {
        char text[TBS_ID_STR_SIZE];
        imsg_print(IMSG_PLAIN, view_catalog(), kMsgScopeOid, tbs_oid_to_str(scope_oid, text));
        imsg_print(IMSG_PLAIN, view_catalog(), kMsgFamilyOid, tbs_oid_to_str(vob_oid, text));
    }
    return no_cancel(cancel);
}

// A failed scope counts toward the session's unreadable scopes and is reported as a permission
// failure; otherwise the scope's counts and kilobytes are printed.
tbs_status_t ws_dflt_notify_load_scope_end(ws_load_observer_t *obs, const char *scope, int failed, uint32_t *cancel) {
    ws_dflt_observer_t *record = record_of(obs);
    end_dots(record);
    if (failed != 0) {
        ++record->sess_unreadable_scopes;
        imsg_print(IMSG_WARNING, view_catalog(), kMsgCantLoad, scope, tbs_strerror(TBS_ST_NO_PERMISSION));
    } else {
        imsg_print(IMSG_PLAIN, view_catalog(), kMsgDoneLoading, scope, static_cast<int>(record->scope_loaded),
                   kilobytes(record->scope_bytes), static_cast<int>(record->scope_unreadable));
    }
    return no_cancel(cancel);
}

// The replica and VOB ids are printed only in verbose mode; one text buffer serves both because
// each is printed before the next is formatted.
tbs_status_t ws_dflt_notify_vob_begin(ws_load_observer_t *obs, const tbs_uuid_t *replica, const tbs_oid_t *vob_oid,
                                      uint32_t *cancel) {
    if (verbose()) {
        end_dots(record_of(obs));
        char text[TBS_ID_STR_SIZE];
        imsg_print(IMSG_PLAIN, view_catalog(), kMsgReplicaUuid, tbs_uuid_to_str(replica, text));
        imsg_print(IMSG_PLAIN, view_catalog(), kMsgFamilyOid, tbs_oid_to_str(vob_oid, text));
    }
    return no_cancel(cancel);
}

tbs_status_t ws_dflt_notify_vob_end(ws_load_observer_t *obs, uint32_t *cancel) {
    end_dots(record_of(obs));
    imsg_print(IMSG_PLAIN, view_catalog(), kMsgEndVob);
    return no_cancel(cancel);
}

tbs_status_t ws_dflt_notify_load_dir_ents_begin(ws_load_observer_t *obs, const char *pname, uint32_t *cancel) {
    end_dots(record_of(obs));
    imsg_print(IMSG_PLAIN, view_catalog(), kMsgProcessingDir, pname);
    return no_cancel(cancel);
}

tbs_status_t ws_dflt_notify_load_dir_ents_end(ws_load_observer_t *obs, const char *pname, uint32_t *cancel) {
    end_dots(record_of(obs));
    imsg_print(IMSG_PLAIN, view_catalog(), kMsgEndDir, pname);
    return no_cancel(cancel);
}

tbs_status_t ws_dflt_notify_load_obj_begin(ws_load_observer_t *, const char *, uint32_t *cancel) {
    return no_cancel(cancel);
}

// Non-directory sizes are added to both the scope and the session byte totals before any message
// is printed.
tbs_status_t ws_dflt_notify_load_obj_adding_wso(ws_load_observer_t *obs, const char *pname,
                                                const view_ws_wso_upd_info_t *upd, uint32_t *cancel) {
    ws_dflt_observer_t *record = record_of(obs);
    const bool directory = upd->fstat.type == TBS_FTYPE_DIR;
    if (!directory) {
        record->scope_bytes += upd->fstat.size;
        record->sess_bytes += upd->fstat.size;
    }
    const int action = static_cast<int>(upd->action);
    bool loading = true;
    // An object with kNameSameVersion state is not reported as loaded: a directory prints nothing
    // and a file prints only the time change when its action is kActionSetMtime. Every other case
    // prints the adding message.
    if (static_cast<int>(upd->name_state) == kNameSameVersion) {
        if (directory) {
            loading = false;
        } else {
            end_dots(record);
            if (action == kActionSetMtime) {
                imsg_print(IMSG_PLAIN, view_catalog(), kMsgChangingMtime, pname);
                loading = false;
            }
        }
    }
    if (loading) {
        end_dots(record);
        ws_internal::print_adding(pname, upd);
    }
    // A rename action with a non-empty leaf also reports the name the user's copy was given.
    if (action == kActionRename && upd->rename_leaf[0] != '\0') {
        end_dots(record);
        imsg_print(IMSG_PLAIN, view_catalog(), kMsgRenamingHijacked, upd->rename_leaf);
    }
    return no_cancel(cancel);
}

tbs_status_t ws_dflt_notify_load_obj_end(ws_load_observer_t *obs, const char *pname,
                                         const view_ws_wso_upd_info_t *upd, uint32_t *cancel) {
    ws_dflt_observer_t *record = record_of(obs);
    // Failed objects count as unreadable only when skipping unreadable objects was asked for and
    // the status is TBS_ST_NO_PERMISSION; other failures are not counted here.
    if (upd->status != TBS_ST_OK) {
        if (upd->skip_unreadable != 0 && upd->status == TBS_ST_NO_PERMISSION) {
            ++record->scope_unreadable;
            ++record->sess_unreadable;
        }
        return no_cancel(cancel);
    }
    // Every object that ended with OK is counted, whether or not an action was taken; only objects
    // with no action get a message below.
    ++record->scope_loaded;
    ++record->sess_loaded;
    if (static_cast<int>(upd->action) != kActionNone) return no_cancel(cancel);
    switch (static_cast<int>(upd->name_state)) {
    case kNameDisallowed:
        end_dots(record);
        imsg_print(IMSG_PLAIN, view_catalog(), kMsgDisallowed, pname);
        break;
    case kNamePrivate:
    case kNameVerModified:
    case kNameModified: {
        // Directories in these states print nothing.
        if (upd->fstat.type == TBS_FTYPE_DIR) break;
        end_dots(record);
        const uint32_t both = WS_WSO_UPD_NOCHECKOUT_MOD_WSO | WS_WSO_UPD_PREV_NOCHECKOUT_MOD_WSO;
        // With no base version to show, because both no-checkout flags are set or the previous
        // version is the null UUID, the no-base message is used.
        if ((upd->flags & both) == both || tbs_uuid_eq(&upd->prev_version, &TBS_UUID_NULL) != 0) {
            imsg_print(IMSG_PLAIN, view_catalog(), kMsgKeepingHijackedNoBase, pname);
        } else {
            char base[1024];
            tbs_oid_t version{};
            // ws_get_idstr takes the version as an oid, so the UUID's bytes are copied into one
            // first.
            std::memcpy(version.bytes, upd->prev_version.bytes, sizeof version.bytes);
            imsg_print(IMSG_PLAIN, view_catalog(), kMsgKeepingHijackedBase, pname,
                       ws_get_idstr(&upd->prev_replica, &version, sizeof base, base));
        }
        break;
    }
    // Up-to-date and checked-out objects print a full line in verbose mode and a dot otherwise.
    case kNameSameVersion:
        if (verbose()) {
            end_dots(record);
            imsg_print(IMSG_PLAIN, view_catalog(), kMsgUpToDate, pname);
        } else {
            dot(record, kMsgDot);
        }
        break;
    case kNameCheckedOut:
        if (verbose()) {
            end_dots(record);
            imsg_print(IMSG_PLAIN, view_catalog(), kMsgCheckedOut, pname);
        } else {
            dot(record, kMsgCheckedOutDot);
        }
        break;
    default:
        end_dots(record);
        imsg_print(IMSG_PLAIN, view_catalog(), kMsgKeeping, pname);
        break;
    }
    return no_cancel(cancel);
}

tbs_status_t ws_dflt_notify_removed_scopes(ws_load_observer_t *obs, const char *const *pnames, uint32_t count,
                                           uint32_t *cancel) {
    *cancel = 0;
    // An empty list changes nothing and asks nothing.
    if (count == 0) return TBS_ST_OK;
    end_dots(record_of(obs));
    imsg_print(IMSG_WARNING, view_catalog(), kMsgEliminated, static_cast<int>(count));
    for (uint32_t i = 0; i < count; ++i) imsg_print(IMSG_PLAIN, view_catalog(), kMsgEliminatedName, pnames[i]);
    char question[256];
    imsg_snprintf(question, sizeof question, view_catalog(), kMsgContinueQuestion);
    // The default answer is no, and any answer other than yes sets cancel, so the load stops
    // unless the user agrees.
    if (imsg_prompt_yes_no(0, question, 12, IMSG_ANSWER_NO) != IMSG_ANSWER_YES) *cancel = 1;
    return TBS_ST_OK;
}

tbs_status_t ws_dflt_notify_begin_unvisited_wsos(ws_load_observer_t *obs, uint32_t *cancel) {
    if (verbose()) {
        end_dots(record_of(obs));
        imsg_print(IMSG_PLAIN, view_catalog(), kMsgBeginUnload);
    }
    return no_cancel(cancel);
}

tbs_status_t ws_dflt_notify_unvisited_wso(ws_load_observer_t *obs, const ws_unvisited_wso_t *record,
                                          uint32_t *cancel) {
    end_dots(record_of(obs));
    // The saved-copy message depends on the object: checked-out objects first, then directories,
    // then all other objects as hijacked files.
    const int saved_text = record->checked_out != 0             ? kMsgUnloadedCheckedOutSaved
                           : record->fstat.type == TBS_FTYPE_DIR ? kMsgUnloadedDirSaved
                                                                 : kMsgUnloadedHijackedSaved;
    ws_internal::print_unvisited(record, saved_text);
    return no_cancel(cancel);
}

}  // extern "C"
