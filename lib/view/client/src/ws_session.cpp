// Load and update sessions of a snapshot view: opening and closing them with the view server,
// the freeze-state queries and the load rules the server records.
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "kssvclib/hash.h"
#include "kssvclib/imsg.h"
#include "kssvclib/stg.h"
#include "kssvclib/sysutl.h"
#include "tbssvclib/tbs_msg.h"
#include "viewclilib/view_clnt.h"
#include "viewclilib/view_dos.h"
#include "viewclilib/view_msg.h"
#include "viewclilib/view_spec.h"
#include "viewclilib/view_ws_disk.h"
#include "viewclilib/view_ws_log.h"
#include "viewclilib/view_ws_state.h"
#include "viewclilib/view_ws_xfer.h"
#include "ws_handle.h"

namespace {

using ws_internal::kTag;

// Freeze-state value that ws_ok_to_load compares against, letting a forced load go ahead while the
// view reports this state.
constexpr int kUpdating = 3;
// Bits ORed together in ws_begin_load_session and passed to view_ws_begin_load_session as its
// flags.
constexpr unsigned int kSessForce = 0x1;
constexpr unsigned int kSessFull = 0x2;
constexpr unsigned int kSessResume = 0x10;
// Build-session kinds: ws_begin_load_session picks 4 or 6 as the base kind and may OR in 8, so 4,
// 6, 12 or 14 can reach view_bld_session_flags.
constexpr unsigned int kBuildKindNoVersionUpdate = 4;
constexpr unsigned int kBuildKindLoad = 6;
constexpr unsigned int kBuildKindMkelem = 8;
// View property index read by ws_get_ptime_prop and written by ws_set_ptime_prop.
constexpr int kPropPreserveTimes = 3;
// Initial size of the per-session visited hash table created in ws_begin_load_session.
constexpr std::size_t kVisitedSize = 64;

// View catalog indexes.
enum : int {
    // Message indexes printed through imsg_print with view_catalog(), as distinct from the TBS
    // catalog used by call_failed.
    kMsgCantBeginSession = 280,
    kMsgCantTerminate = 281,
    kMsgCantSetSpec = 288,
    kMsgSkippedCovered = 396,
    kMsgSlinksUnsupported = 382,
};

const imsg_msg_table_t *view_catalog() { return _view_view_msg_table_adr(); }
const imsg_msg_table_t *tbs_catalog() { return _tbs_cmsg_tbs_msg_table_adr(); }

// Reports a failed library call by name, with the status turned into text by tbs_strerror.
void call_failed(const char *call, tbs_status_t status) {
    imsg_print(IMSG_ERROR, tbs_catalog(), TBS_MSG_CALL_FAILED, call, tbs_strerror(status));
}

// Copies text (null: "") into buffer; 1084 (an internal error) when it does not fit.
tbs_status_t copy_text(const char *text, char *buffer, size_t size, int line) {
    // A null or zero-sized buffer means the caller did not ask for this text, so this is not an
    // error.
    if (buffer == nullptr || size == 0) return TBS_ST_OK;
    const char *value = text != nullptr ? text : "";
    // Uses >= because the terminator needs a byte: size 8 holds at most 7 characters, so an
    // 8-character value fails and leaves an empty string.
    if (std::strlen(value) >= size) {
        buffer[0] = '\0';
        return ws_internal::too_long(kTag, __FILE__, line);
    }
    std::memcpy(buffer, value, std::strlen(value) + 1);
    return TBS_ST_OK;
}

}  // namespace

extern "C" {

tbs_status_t ws_get_load_info(ws_h_t *handle, int *state, int64_t *start_time, int64_t *end_time, char *user,
                              size_t user_size, char *process, size_t process_size) {
    ws_internal::trace_called(kTag, "ws_get_load_info");
    // Output strings are emptied first, so an early error return still leaves valid empty strings.
    if (user != nullptr && user_size > 0) user[0] = '\0';
    if (process != nullptr && process_size > 0) process[0] = '\0';
    tbs_status_t status = ws_ensure_view_handle(handle);
    if (status != TBS_ST_OK) return status;
    if (state != nullptr) {
        view_frz_state_t frozen{};
        status = view_frz_get_freeze_state(handle->view_h, &frozen);
        if (status != TBS_ST_OK) return status;
        *state = static_cast<int>(frozen);
    }
    // When only the state was asked for, the reload-info query and its later free are skipped
    // entirely.
    if (start_time == nullptr && end_time == nullptr && user == nullptr && process == nullptr) return TBS_ST_OK;
    view_frz_reload_info_t info{};
    status = view_frz_get_reload_info(handle->view_h, &info);
    if (status != TBS_ST_OK) return status;
    if (start_time != nullptr) *start_time = info.start_time;
    if (end_time != nullptr) *end_time = info.end_time;
    status = copy_text(info.spec, user, user_size, __LINE__);
    // The second copy runs only if the first one fit, so the first overflow is the status
    // returned.
    if (status == TBS_ST_OK) status = copy_text(info.host, process, process_size, __LINE__);
    // The info is freed after both copies whatever their outcome, because both outputs were copied
    // out of it.
    view_frz_free_reload_info(handle->view_h, &info);
    return status;
}

tbs_status_t ws_ok_to_load(ws_h_t *handle, int *flag) {
    ws_internal::trace_called(kTag, "ws_ok_to_load");
    // Cleared up front so that any error return leaves the flag at 0.
    if (flag != nullptr) *flag = 0;
    tbs_status_t status = ws_ensure_view_handle(handle);
    if (status != TBS_ST_OK) return status;
    bool_t ok = 0;
    status = view_frz_ok_to_set_spec(handle->view_h, &ok);
    if (status != TBS_ST_OK) return status;
    // If the server refuses, a load is still allowed when the view reports kUpdating and the
    // handle's prefs request a forced load.
    if (ok == 0) {
        view_frz_state_t state{};
        status = view_frz_get_freeze_state(handle->view_h, &state);
        if (status != TBS_ST_OK) return status;
        if (static_cast<int>(state) == kUpdating && (handle->load_prefs & WS_LOAD_PREF_SESS_FORCE_LOAD) != 0) ok = 1;
    }
    if (flag != nullptr) *flag = ok != 0 ? 1 : 0;
    return TBS_ST_OK;
}

// Works on a copy of handle, so the caller's handle is not changed; on success *session owns that
// copy and must be passed to ws_end_load_session, which frees it.
tbs_status_t ws_begin_load_session(ws_dflt_observer_t *dflt, ws_h_t *handle, int full, unsigned int value,
                                   ws_h_t **session) {
    ws_internal::trace_called(kTag, "ws_begin_load_session");
    *session = nullptr;
    ws_h_t *copy = nullptr;
    tbs_status_t status = ws_copy_handle(handle, 0, &copy);
    if (status != TBS_ST_OK) return status;
    status = ws_ensure_view_handle(copy);
    int log_started = 0;
    int automatic = 0;
    int uses_slinks = 0;
    if (status == TBS_ST_OK) {
        ws_get_is_automatic_view(copy, &automatic);
        status = ws_get_uses_slinks(copy, &uses_slinks);
    }
    // A view that uses slinks is refused unless it is an automatic view.
    if (status == TBS_ST_OK && uses_slinks != 0 && automatic == 0) {
        imsg_print(IMSG_ERROR, view_catalog(), kMsgSlinksUnsupported);
        status = TBS_ST_FAILED;
    }
    if (status == TBS_ST_OK) {
        if (copy->area == nullptr) copy->area = stg_create_area(0);
        // The default observer is used only when the copy has none and dflt is given; its address
        // is stored in the copy, so dflt must outlive the session.
        if (copy->observer == nullptr && dflt != nullptr) {
            status = ws_init_default_observer(dflt);
            copy->observer = &dflt->observer;
        }
    }
    char process[32];
    char user[512];
    // The process id and login@host strings are passed both to the log and to the server session.
    std::snprintf(process, sizeof process, "%d", static_cast<int>(getpid()));
    std::snprintf(user, sizeof user, "%s@%s", sysutl_myloginname(), sysutl_myhostname());
    // A non-empty log_pname puts a log observer in front of the current observer, which it is
    // given as its next observer; log_started lets the failure path close it.
    if (status == TBS_ST_OK && copy->log_pname[0] != '\0') {
        ws_load_observer_t *log = ws_log_init_observer(copy->log_pname, copy->load_prefs, copy->observer);
        if (log == nullptr) {
            status = TBS_ST_FAILED;
        } else {
            copy->log_observer = log;
            copy->observer = log;
            log_started = 1;
            int ptime = 0;
            ws_get_ptime_prop(copy, &ptime);
            status = ws_log_start(log, copy, user, process, copy->cspec_set, ptime);
        }
    }
    // Created only once per handle copy; entries are keyed by string and hold an int.
    if (status == TBS_ST_OK && copy->visited == nullptr) copy->visited = hash_str_create(kVisitedSize, sizeof(int), 0);
    if (status == TBS_ST_OK) {
        // With WSFILE_NVER_UPD set on an automatic view that has UPDATE_FOR_MKELEM, kind is 4|8 =
        // 12; without either pref it stays 6.
        unsigned int kind = (copy->load_prefs & WS_LOAD_PREF_WSFILE_NVER_UPD) != 0 ? kBuildKindNoVersionUpdate
                                                                                  : kBuildKindLoad;
        if (automatic != 0 && (copy->load_prefs & WS_LOAD_PREF_UPDATE_FOR_MKELEM) != 0) kind |= kBuildKindMkelem;
        view_build_session_t build = 0;
        status = view_bld_session_flags(copy->view_h, nullptr, kind, &build);
        if (status != TBS_ST_OK) {
            call_failed("view_bld_session_flags", status);
        } else {
            // Storing the build session in bhandle and registering it with the view ties later
            // view calls to this build session until ws_end_load_session clears it.
            copy->bhandle.session = build;
            copy->bhandle.word = 0;
            view_set_bhandle(copy->view_h, &copy->bhandle);
        }
    }
    if (status == TBS_ST_OK) {
        // For example, a full load with force and resume prefs gives 0x2|0x1|0x10 = 0x13.
        unsigned int flags = full != 0 ? kSessFull : 0;
        if ((copy->load_prefs & WS_LOAD_PREF_SESS_FORCE_LOAD) != 0) flags |= kSessForce;
        if ((copy->load_prefs & WS_LOAD_PREF_AUTOMATIC_RESUME_UPDATE) != 0) flags |= kSessResume;
        bool_t in_progress = 0;
        unsigned int generation = 0;
        status = view_ws_begin_load_session(copy->view_h, flags, user, process, value, &in_progress, &generation);
        if (status != TBS_ST_OK) {
            call_failed("view_ws_begin_load_session", status);
        } else if (in_progress != 0) {
            ws_wrong_view_state(copy);
            imsg_print(IMSG_ERROR, view_catalog(), kMsgCantBeginSession);
            status = TBS_ST_FAILED;
        } else {
            // Kept so the automatic-view observer callback receives the generation the server
            // assigned.
            copy->load_generation = generation;
        }
    }
    if (status == TBS_ST_OK && copy->observer != nullptr) {
        uint32_t cancel = 0;
        ws_load_observer_t *obs = copy->observer;
        if (automatic != 0) {
            if (obs->begin_session_auto != nullptr) {
                status = obs->begin_session_auto(obs, copy->bhandle.session, copy->load_generation, &cancel);
            }
        } else if (obs->begin_session != nullptr) {
            status = obs->begin_session(obs, copy->bhandle.session, &cancel);
        }
        // An observer cancel ends the session that was just opened, through the normal end path,
        // which frees the copy and closes the log as cancelled.
        if (status == TBS_ST_OK && cancel != 0) {
            copy->cancelled = 1;
            ws_end_load_session(&copy);
            return TBS_ST_FAILED;
        }
    }
    // On failure, an open log is ended as not cancelled and the copy is freed, so *session stays
    // null.
    if (status != TBS_ST_OK) {
        if (log_started != 0 && copy->log_observer != nullptr) {
            ws_log_end(copy->log_observer, 0);
            copy->log_observer = nullptr;
        }
        ws_internal::free_handle(&copy);
        return status;
    }
    *session = copy;
    return TBS_ST_OK;
}

tbs_status_t ws_end_load_session(ws_h_t **session) {
    ws_internal::trace_called(kTag, "ws_end_load_session");
    if (session == nullptr || *session == nullptr) return TBS_ST_OK;
    ws_h_t *copy = *session;
    // Whether the server commits follows the session's session_commit field.
    tbs_status_t result = view_ws_end_load_session(copy->view_h, copy->session_commit != 0 ? 1 : 0);
    if (result != TBS_ST_OK) {
        call_failed("view_ws_end_load_session", result);
    } else {
        int web_view = 0;
        // The observer callback, the build-session release and the log close run only if the
        // server end succeeded and the web-view query succeeded.
        if (ws_get_is_web_view(copy, &web_view) == TBS_ST_OK) {
            ws_load_observer_t *obs = copy->observer;
            if (obs != nullptr && obs->end_session != nullptr) {
                uint32_t cancel = 0;
                result = obs->end_session(obs, copy->log_pname, web_view, &cancel);
                if (result == TBS_ST_OK && cancel != 0) {
                    copy->cancelled = 1;
                    result = TBS_ST_FAILED;
                }
            }
            const view_build_session_t build = copy->bhandle.session;
            // bhandle is cleared and re-registered before the build session is freed, so the view
            // no longer refers to the freed session.
            copy->bhandle = view_bhandle_t{};
            view_set_bhandle(copy->view_h, &copy->bhandle);
            const tbs_status_t freed = view_bld_session_free(copy->view_h, build);
            if (freed != TBS_ST_OK) {
                call_failed("view_bld_session_free", freed);
                // Each later step keeps the first error seen and only fills in a status when none
                // is recorded yet.
                if (result == TBS_ST_OK) result = freed;
            }
            if (copy->log_observer != nullptr) {
                const tbs_status_t ended = ws_log_end(copy->log_observer, copy->cancelled);
                copy->log_observer = nullptr;
                if (result == TBS_ST_OK) result = ended;
            }
        }
    }
    // Covers the paths that skipped the block above, so an open log is still closed, marked
    // cancelled if the observer cancelled.
    if (copy->log_observer != nullptr) {
        ws_log_end(copy->log_observer, copy->cancelled);
        copy->log_observer = nullptr;
    }
    ws_internal::free_handle(session);
    return result;
}

// Clears a session left open on the server by opening one with force load and no log, then ending
// it at once.
tbs_status_t ws_terminate_load_session(ws_h_t *handle) {
    ws_internal::trace_called(kTag, "ws_terminate_load_session");
    const uint32_t prefs = handle->load_prefs;
    char log_pname[sizeof handle->log_pname];
    std::memcpy(log_pname, handle->log_pname, sizeof log_pname);
    handle->load_prefs |= WS_LOAD_PREF_SESS_FORCE_LOAD;
    handle->log_pname[0] = '\0';
    ws_dflt_observer_t dflt{};
    ws_h_t *session = nullptr;
    tbs_status_t status = ws_begin_load_session(&dflt, handle, 0, 0, &session);
    // The caller's prefs and log name are restored right after the begin call has copied them, so
    // handle is unchanged even when the begin fails.
    handle->load_prefs = prefs;
    std::memcpy(handle->log_pname, log_pname, sizeof log_pname);
    if (status == TBS_ST_OK) status = ws_end_load_session(&session);
    // Any failure in the begin or the end step is also reported as the view catalog's
    // cannot-terminate message.
    if (status != TBS_ST_OK) imsg_print(IMSG_ERROR, view_catalog(), kMsgCantTerminate);
    return status;
}

tbs_status_t ws_ok_to_set_spec(ws_h_t *handle) {
    ws_internal::trace_called(kTag, "ws_ok_to_set_spec");
    bool_t ok = 0;
    const tbs_status_t status = view_frz_ok_to_set_spec(handle->view_h, &ok);
    // Returns the query status on error and TBS_ST_OK when the server already allows a new spec.
    if (status != TBS_ST_OK || ok != 0) return status;
    // When ws_wrong_view_state returns nonzero, the spec change is refused instead of ending the
    // open session.
    if (ws_wrong_view_state(handle) != 0) {
        imsg_print(IMSG_ERROR, view_catalog(), kMsgCantSetSpec);
        return TBS_ST_FAILED;
    }
    return ws_terminate_load_session(handle);
}

tbs_status_t ws_get_scopes(ws_h_t *handle, char ***pnames, unsigned int *count) {
    ws_internal::trace_called(kTag, "ws_get_scopes");
    *pnames = nullptr;
    *count = 0;
    tbs_status_t status = ws_ensure_view_handle(handle);
    if (status != TBS_ST_OK) return status;
    ks_canon_pname_p_t *list = nullptr;
    unsigned int n = 0;
    status = view_frz_get_scopes(handle->view_h, &list, &n);
    if (status != TBS_ST_OK) {
        call_failed("view_frz_get_scopes", status);
        return status;
    }
    // Trailing backslashes are stripped in place but at least two characters remain: "a" plus
    // three backslashes has length 4 and becomes "a" plus one backslash.
    for (unsigned int i = 0; i < n; ++i) {
        char *pname = list[i];
        size_t length = std::strlen(pname);
        while (length > 2 && pname[length - 1] == '\\') pname[--length] = '\0';
    }
    *pnames = list;
    *count = n;
    return TBS_ST_OK;
}

int ws_free_scopes(ws_h_t *handle, char **pnames, unsigned int count) {
    // A null list returns 1 without calling into the view.
    if (pnames == nullptr) return 1;
    return view_frz_free_scopes(handle->view_h, pnames, count);
}

tbs_status_t ws_get_ptime_prop(ws_h_t *handle, int *flag) {
    ws_internal::trace_called(kTag, "ws_get_ptime_prop");
    *flag = 0;
    tbs_status_t status = ws_ensure_view_handle(handle);
    if (status != TBS_ST_OK) return status;
    u_int value = 0;
    status = view_getprop(handle->view_h, kPropPreserveTimes, &value);
    // Any nonzero property value is reported as 1.
    if (status == TBS_ST_OK) *flag = value != 0 ? 1 : 0;
    return status;
}

tbs_status_t ws_set_ptime_prop(ws_h_t *handle, int value) {
    ws_internal::trace_called(kTag, "ws_set_ptime_prop");
    const tbs_status_t status = ws_ensure_view_handle(handle);
    if (status != TBS_ST_OK) return status;
    return view_setprop(handle->view_h, kPropPreserveTimes, static_cast<u_int>(value));
}

tbs_status_t ws_get_num_loaded(ws_h_t *handle, unsigned int *count) {
    ws_internal::trace_called(kTag, "ws_get_num_loaded");
    *count = 0;
    const tbs_status_t status = ws_ensure_view_handle(handle);
    if (status != TBS_ST_OK) return status;
    // The count is whatever the view reports as frozen, and stays 0 if the view handle cannot be
    // obtained.
    return view_frz_get_num_frozen(handle->view_h, count);
}

// Returns a string literal, which the caller must not free or modify.
const char *ws_get_info_name(void) { return "view.dat"; }

}  // extern "C"
