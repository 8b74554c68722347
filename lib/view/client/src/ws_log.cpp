// The update log: an observer that writes what a load session did and passes each
// notification on to the caller's observer, and the message tee that collects the session's
// warnings and errors into the log. Every write is checked: the first failure is warned
// about, later lines are dropped and the end of the log reports the failure.
#include "viewclilib/view_ws_log.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "kssvclib/date.h"
#include "kssvclib/date_pname.h"
#include "kssvclib/imsg.h"
#include "kssvclib/imsg_prompt.h"
#include "ntcompatlib/unix_nt.h"
#include "tbssvclib/tbs_ids.h"
#include "tbssvclib/tbs_msg.h"
#include "viewclilib/view_msg.h"
#include "viewclilib/view_ws_disk.h"
#include "viewclilib/view_ws_xfer.h"
#include "ws_handle.h"

namespace {

// Tag under which this file's traces and internal errors are reported.
constexpr const char *kLogTag = "view/ws_log";
// Keywords of data lines are padded to this many columns so that the values after them line up.
constexpr int kKeywordWidth = 24;
// Size of the buffer that receives an id string, and the length at which field() reports an
// over-long unforced field.
constexpr std::size_t kPnameSize = 1024;
// Values of upd->name_state, compared after a cast to int.
constexpr int kNameEmpty = 2;
constexpr int kNameNoWso = 4;
constexpr int kNameCheckedOut = 9;
// Value of upd->action for an object that needs no work.
constexpr int kActionNone = 0;

// View catalog indexes.
enum : int {
    kMsgTitle = 298,
    kMsgParameters = 299,
    kMsgPreview = 300,
    kMsgActions = 301,
    kMsgStatus = 302,
    kMsgPostUpdate = 344,
    kMsgNoAppendTarget = 345,
};

const imsg_msg_table_t *view_catalog() { return _view_view_msg_table_adr(); }

// Formats a catalog message that takes no arguments, through a 512-byte buffer.
std::string catalog_text(int index) {
    char text[512];
    imsg_snprintf(text, sizeof text, view_catalog(), index);
    return text;
}

// The one process-wide log. Every log entry and the message tee lock the mutex. It is recursive
// because emit() warns through imsg_print while the lock is held, and that warning reaches tee(),
// which locks again on the same thread.
struct LogState {
    std::recursive_mutex mutex;
    // True from ws_log_init_observer until ws_log_end; tee() collects nothing and active_log()
    // rejects every call while it is false.
    bool active = false;
    FILE *file = nullptr;
    std::string pname;
    // The observer handed to the caller; its entries write to the log, then call the same entry of
    // chained, which may be null.
    ws_load_observer_t observer{};
    ws_load_observer_t *chained = nullptr;
    uint32_t prefs = 0;
    uint64_t bytes = 0;
    // True between an object's begin and end; while set, tee() holds messages in errors for that
    // object's line instead of writing them at once.
    bool in_object = false;
    // Message outputs in place before the tee was installed; the tee forwards to them and
    // ws_log_end puts them back.
    imsg_out_proc_t saved[IMSG_KIND_COUNT] = {};
    void *saved_context = nullptr;
    std::string errors;
    // The first write or close failure, kept as the value ws_log_end returns.
    tbs_status_t write_status = TBS_ST_OK;
};

// Function-local static, so there is one log per process whatever the number of callers.
LogState &state() {
    static LogState log;
    return log;
}

bool append_mode(const LogState &log) { return (log.prefs & WS_LOAD_PREF_APPEND_LOG) != 0; }

// Writes one line; after the first failure (warned about once) nothing more is written.
void emit(LogState &log, const std::string &line) {
    // A closed log or an earlier failure makes every later line a no-op, so one broken file gives
    // one warning, not one per line.
    if (log.file == nullptr || log.write_status != TBS_ST_OK) return;
    if (std::fputs(line.c_str(), log.file) >= 0 && std::fflush(log.file) == 0) return;
    // fputs or fflush may fail without setting errno; EIO stands in so the warning and the status
    // still name an error.
    const int error = errno != 0 ? errno : EIO;
    log.write_status = tbs_errno2status(error);
    // The stored status must never read OK after a failure, or later lines would be written again.
    if (log.write_status == TBS_ST_OK) log.write_status = TBS_ST_FAILED;
    // The warning goes through the tee, and its emit() returns at once because write_status is
    // already set; this is what stops the warning from recursing.
    imsg_print(IMSG_WARNING, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CANT_WRITE, log.pname.c_str(),
               std::strerror(error));
}

// A field as the log writes it: between double quotes, with '"', '\' and control characters
// escaped, when it holds a blank, a quote or a control character; else as it is.
std::string field(const std::string &text, bool always_quote = false) {
    // First pass only decides whether quoting is needed; always_quote forces quotes on messages so
    // that an empty one still shows as "".
    bool quote = always_quote;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == ' ' || c == '"' || byte < 0x20 || byte == 0x7f) quote = true;
    }
    if (!quote) return text;
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (byte < 0x20 || byte == 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", byte);
            out += hex;
        } else {
            out += c;
        }
    }
    out += '"';
    // The quoted text is still returned in full; only a trace of the length is made, and only for
    // fields that are not forced into quotes.
    if (out.size() >= kPnameSize && !always_quote) {
        tbs_log_int_error(kLogTag, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_TOO_LONG, __FILE__, __LINE__, 0);
    }
    return out;
}

void comment(LogState &log, const std::string &text) { emit(log, "# " + text + "\n"); }

// "<keyword padded to 24> <values separated by blanks>".
void data_line(LogState &log, const char *keyword, std::initializer_list<std::string> values) {
    char head[64];
    // For example, "New:" becomes "New:" followed by 20 blanks; values then follow, each after one
    // blank, so an empty value still leaves its blank.
    std::snprintf(head, sizeof head, "%-*s", kKeywordWidth, keyword);
    std::string line = head;
    for (const std::string &value : values) line += " " + value;
    emit(log, line + "\n");
}

const char *truth(bool value) { return value ? "TRUE" : "FALSE"; }

std::string now_text() {
    char text[DATE_FMT_TOKEN_DATE_TIME_SIZE];
    return date_fmt_token_date_time(unix_nt_time(nullptr), text);
}

// ws_get_idstr takes the version as an oid, so the UUID's bytes are copied into one of size
// oid.bytes before formatting.
std::string idstr(const tbs_uuid_t &replica, const tbs_uuid_t &version) {
    tbs_oid_t oid{};
    std::memcpy(oid.bytes, version.bytes, sizeof oid.bytes);
    char text[kPnameSize];
    return field(ws_get_idstr(&replica, &oid, sizeof text, text));
}

// The collected errors less a last line end.
std::string collected(const LogState &log) {
    std::string text = log.errors;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// Kinds 4 to 7: collected into the log; every kind goes on where it went before.
void tee(void *, const char *text, int kind) {
    // Collection happens under the lock; forwarding happens after it is released.
    LogState &log = state();
    {
        std::lock_guard lock(log.mutex);
        if (kind >= IMSG_WARNING && kind <= IMSG_FOLLOW_ON && log.active) {
            log.errors += text != nullptr ? text : "";
            // Every line end but the last character becomes '|', so several messages stay one
            // field: "a\n" followed by "b\n" gives "a|b\n".
            for (std::size_t i = 0; i + 1 < log.errors.size(); ++i) {
                if (log.errors[i] == '\n') log.errors[i] = '|';
            }
            // Outside an object, the text is written at once as a NonfileError line and cleared;
            // inside one it waits for object_line().
            if (!log.in_object) {
                const std::string message = collected(log);
                log.errors.clear();
                char head[64];
                std::snprintf(head, sizeof head, "%-*s", kKeywordWidth, "NonfileError:");
                emit(log, std::string(head) + " " + field(message, true) + "\n");
            }
        }
    }
    // Each kind goes to the output that held it before the log started, or to the default output
    // when none was set.
    if (log.saved[kind] != nullptr) {
        log.saved[kind](log.saved_context, text);
    } else {
        imsg_default_output(kind, text);
    }
}

template <int Kind>
void tee_kind(void *context, const char *text) {
    tee(context, text, Kind);
}

// One instantiation per kind, because a redirect proc receives no kind and the tee must know it.
constexpr imsg_out_proc_t kTeeProcs[IMSG_KIND_COUNT] = {tee_kind<0>, tee_kind<1>, tee_kind<2>, tee_kind<3>,
                                                        tee_kind<4>, tee_kind<5>, tee_kind<6>, tee_kind<7>,
                                                        tee_kind<8>, tee_kind<9>, tee_kind<10>};

// ---- the log observer's entries: each writes its lines, then passes the call on ----------

template <class Entry, class... Args>
tbs_status_t pass_on(Entry ws_load_observer_t::*entry, uint32_t *cancel, Args... args) {
    // Calls the matching entry of the caller's observer with the same arguments and cancel last.
    // Cancel is zeroed first, so a missing observer or entry means "go on" and returns OK.
    ws_load_observer_t *chained = state().chained;
    *cancel = 0;
    if (chained == nullptr || chained->*entry == nullptr) return TBS_ST_OK;
    return (chained->*entry)(chained, args..., cancel);
}

tbs_status_t log_load_scope_begin(ws_load_observer_t *, const char *scope, uint32_t *cancel) {
    return pass_on(&ws_load_observer_t::load_scope_begin, cancel, scope);
}

tbs_status_t log_load_obj_begin(ws_load_observer_t *, const char *pname, uint32_t *cancel) {
    {
        std::lock_guard lock(state().mutex);
        // Messages from now until log_load_obj_end belong to this object's line.
        state().in_object = true;
    }
    return pass_on(&ws_load_observer_t::load_obj_begin, cancel, pname);
}

tbs_status_t log_load_obj_adding_wso(ws_load_observer_t *, const char *pname, const view_ws_wso_upd_info_t *upd,
                                     uint32_t *cancel) {
    // Only non-directory sizes are summed; the total is written as BytesCopied by ws_log_end.
    if (upd->fstat.type != TBS_FTYPE_DIR) {
        std::lock_guard lock(state().mutex);
        state().bytes += upd->fstat.size;
    }
    return pass_on(&ws_load_observer_t::load_obj_adding_wso, cancel, pname, upd);
}

tbs_status_t log_load_dir_ents_begin(ws_load_observer_t *, const char *pname, uint32_t *cancel) {
    return pass_on(&ws_load_observer_t::load_dir_ents_begin, cancel, pname);
}

tbs_status_t log_load_dir_ents_end(ws_load_observer_t *, const char *pname, uint32_t *cancel) {
    return pass_on(&ws_load_observer_t::load_dir_ents_end, cancel, pname);
}

// Writes at most the object's lines for its outcome. A failed object writes an Error line only
// when messages were collected; otherwise nothing is written for it.
void object_line(LogState &log, const char *pname, const view_ws_wso_upd_info_t *upd) {
    const std::string p = field(pname);
    const std::string t = (upd->flags & WS_WSO_UPD_ISA_VOB_SLINK) != 0 ? "SYMLINK" : "";
    const bool modified = (upd->flags & WS_WSO_UPD_MODIFIED_WSO) != 0;
    if (upd->status != TBS_ST_OK) {
        // The collected messages are written and cleared here, so they are not repeated with the
        // next object.
        if (!log.errors.empty()) {
            data_line(log, "Error:", {p, field(collected(log), true)});
            log.errors.clear();
        }
        return;
    }
    const std::string previous = idstr(upd->prev_replica, upd->prev_version);
    const std::string current = idstr(upd->cur_replica, upd->cur_version);
    const int state_of_name = static_cast<int>(upd->name_state);
    // Directories and objects without an action only note a checkout or a kept modified file;
    // unchanged ones write nothing.
    if (upd->fstat.type == TBS_FTYPE_DIR || static_cast<int>(upd->action) == kActionNone) {
        if (state_of_name == kNameCheckedOut) {
            data_line(log, "CheckedOut:", {p, previous, t});
        } else if (upd->fstat.type != TBS_FTYPE_DIR && modified) {
            data_line(log, "HijackedPreserved:",
                      {p, previous, current, (upd->flags & WS_WSO_UPD_NOCHECKOUT_MOD_WSO) != 0 ? "NOCHECKOUT" : "",
                       (upd->flags & WS_WSO_UPD_PREV_NOCHECKOUT_MOD_WSO) != 0 ? "NOBASE" : "", t});
        }
        return;
    }
    // A modified file that is acted on first gets a line saying what happened to the user's copy:
    // deleted when WS_LOAD_PREF_WSFILE_NRENAME_MOD is set, else renamed to rename_leaf.
    if (modified) {
        if ((log.prefs & WS_LOAD_PREF_WSFILE_NRENAME_MOD) != 0) {
            data_line(log, "HijackedDeleted:", {p, previous, current, t});
        } else {
            data_line(log, "HijackedRenamed:", {p, previous, current, field(upd->rename_leaf), t});
        }
    }
    // Objects with kNameEmpty or kNameNoWso state are written as New with only the current id; any
    // other state is written as Updated with both ids.
    if (state_of_name == kNameEmpty || state_of_name == kNameNoWso) {
        data_line(log, "New:", {p, current, t});
    } else {
        data_line(log, "Updated:", {p, previous, current, modified ? "HIJACKED" : "", t});
    }
}

tbs_status_t log_load_obj_end(ws_load_observer_t *, const char *pname, const view_ws_wso_upd_info_t *upd,
                              uint32_t *cancel) {
    {
        LogState &log = state();
        std::lock_guard lock(log.mutex);
        // Cleared before object_line() so that messages raised while it writes go out as
        // NonfileError lines and are not folded into this object.
        log.in_object = false;
        object_line(log, pname, upd);
    }
    return pass_on(&ws_load_observer_t::load_obj_end, cancel, pname, upd);
}

tbs_status_t log_load_scope_end(ws_load_observer_t *, const char *scope, int failed, uint32_t *cancel) {
    return pass_on(&ws_load_observer_t::load_scope_end, cancel, scope, failed);
}

tbs_status_t log_removed_scopes(ws_load_observer_t *, const char *const *pnames, uint32_t count, uint32_t *cancel) {
    return pass_on(&ws_load_observer_t::removed_scopes, cancel, pnames, count);
}

tbs_status_t log_begin_unvisited_wsos(ws_load_observer_t *, uint32_t *cancel) {
    return pass_on(&ws_load_observer_t::begin_unvisited_wsos, cancel);
}

tbs_status_t log_unvisited_wso(ws_load_observer_t *, const ws_unvisited_wso_t *record, uint32_t *cancel) {
    {
        LogState &log = state();
        std::lock_guard lock(log.mutex);
        // Directory and leaf are joined with a backslash into one field; a null part is taken as
        // empty.
        const std::string p = field(std::string(record->dir_pname != nullptr ? record->dir_pname : "") + "\\" +
                                    (record->leaf != nullptr ? record->leaf : ""));
        const bool saved = record->saved_pname != nullptr && record->saved_pname[0] != '\0';
        const std::string s = saved ? field(ws_internal::leaf_of(record->saved_pname)) : "";
        if (record->state == WS_UNVISITED_OUT_OF_SCOPE) {
            // Renaming holds only when WS_LOAD_PREF_WSFILE_UPD_MOD is set and
            // WS_LOAD_PREF_WSFILE_NRENAME_MOD is clear; with both set, or with neither, it is
            // false.
            const bool renaming = (log.prefs & (WS_LOAD_PREF_WSFILE_UPD_MOD | WS_LOAD_PREF_WSFILE_NRENAME_MOD)) ==
                                  WS_LOAD_PREF_WSFILE_UPD_MOD;
            // A saved copy, a rename action or the renaming preference makes the object
            // UnloadRenamed; a file also gets a HijackedRenamed line with an empty current id.
            if (renaming || record->remove_action == WS_REMOVE_WSO_RENAME || !s.empty()) {
                data_line(log, "UnloadRenamed:", {p, s});
                if (record->fstat.type != TBS_FTYPE_DIR) {
                    tbs_uuid_t version{};
                    std::memcpy(version.bytes, record->version.bytes, sizeof version.bytes);
                    data_line(log, "HijackedRenamed:", {p, idstr(record->replica, version), "\"\"", s});
                }
            } else if (record->remove_action != WS_REMOVE_WSO_KEEP) {
                data_line(log, "UnloadDeleted:", {p});
            } else {
                data_line(log, "UnloadPreserved:", {p});
            }
        } else if (record->state == WS_UNVISITED_UNKNOWN) {
            data_line(log, "UnloadUnavailable:", {p});
        }
    }
    return pass_on(&ws_load_observer_t::unvisited_wso, cancel, record);
}

tbs_status_t log_end_session(ws_load_observer_t *, const char *log_pname, int web_view, uint32_t *cancel) {
    return pass_on(&ws_load_observer_t::end_session, cancel, log_pname, web_view);
}

// Only the observer returned by ws_log_init_observer is accepted, and only while the log is
// active; anything else yields null, and the public calls return TBS_ST_INVALID_ARG.
LogState *active_log(ws_load_observer_t *obs) {
    LogState &log = state();
    if (!log.active || obs != &log.observer) return nullptr;
    return &log;
}

}  // namespace

extern "C" {

ws_load_observer_t *ws_log_init_observer(const char *pname, uint32_t load_prefs, ws_load_observer_t *observer) {
    ws_internal::trace_called(kLogTag, "ws_log_init_observer");
    LogState &log = state();
    std::lock_guard lock(log.mutex);
    // Checked before pname, so a second call fails with an internal error even when its arguments
    // are null.
    if (log.active) {
        // The message output is the process's: a second log would take it from the first.
        ws_internal::internal_error(kLogTag, __FILE__, __LINE__, "an update log is already being written.\n");
        return nullptr;
    }
    if (pname == nullptr) return nullptr;
    const bool append = (load_prefs & WS_LOAD_PREF_APPEND_LOG) != 0;
    // In append mode the file must already exist; a missing file is an error and not a fresh log.
    if (append && unix_nt_access(pname, 0) != 0) {
        imsg_print(IMSG_ERROR, view_catalog(), kMsgNoAppendTarget, pname);
        return nullptr;
    }
    // Append mode opens with "a+", keeping what is there; otherwise "w" empties the file.
    FILE *file = unix_nt_fopen(pname, append ? "a+" : "w");
    if (file == nullptr) {
        imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CANT_OPEN, pname, std::strerror(errno));
        return nullptr;
    }
    // Per-session state is reset here because the same static object serves every log of the
    // process.
    log.file = file;
    log.pname = pname;
    log.prefs = load_prefs;
    log.chained = observer;
    log.bytes = 0;
    log.in_object = false;
    log.errors.clear();
    log.write_status = TBS_ST_OK;
    // Entries not set here stay null, so for those notifications the chained observer is not
    // called through this one.
    log.observer = ws_load_observer_t{};
    log.observer.user_data = &log;
    log.observer.load_scope_begin = log_load_scope_begin;
    log.observer.load_obj_begin = log_load_obj_begin;
    log.observer.load_obj_adding_wso = log_load_obj_adding_wso;
    log.observer.load_dir_ents_begin = log_load_dir_ents_begin;
    log.observer.load_dir_ents_end = log_load_dir_ents_end;
    log.observer.load_obj_end = log_load_obj_end;
    log.observer.load_scope_end = log_load_scope_end;
    log.observer.removed_scopes = log_removed_scopes;
    log.observer.begin_unvisited_wsos = log_begin_unvisited_wsos;
    log.observer.unvisited_wso = log_unvisited_wso;
    log.observer.end_session = log_end_session;
    // The current outputs must be read before the tee replaces them, or the tee could only forward
    // to itself.
    imsg_get_redirect_procs(IMSG_KIND_COUNT, log.saved, &log.saved_context);
    imsg_set_redirect_procs(IMSG_KIND_COUNT, kTeeProcs, &log);
    // Set last, so that a failed open leaves the log inactive and the message outputs untouched.
    log.active = true;
    return &log.observer;
}

tbs_status_t ws_log_start(ws_load_observer_t *obs, ws_h_t *handle, const char *user, const char *process,
                          int cspec_set, int preserve_times) {
    ws_internal::trace_called(kLogTag, "ws_log_start");
    LogState *log = active_log(obs);
    if (log == nullptr) return TBS_ST_INVALID_ARG;
    std::lock_guard lock(log->mutex);
    // An appended log gets only a separator comment before the new entries; the parameter header
    // is written once, by the first session.
    if (append_mode(*log)) {
        comment(*log, "");
        comment(*log, catalog_text(kMsgPostUpdate));
        comment(*log, "");
        return TBS_ST_OK;
    }
    const bool preview = (log->prefs & WS_LOAD_PREF_WSFILE_EVAL_ONLY) != 0;
    const bool update_mod = (log->prefs & WS_LOAD_PREF_WSFILE_UPD_MOD) != 0;
    // Renaming is reported only when updating is on and not-renaming is off; for example, update
    // with NRENAME gives UpdateHijackedFiles TRUE and RenameHijackedFiles FALSE.
    const bool rename_mod = update_mod && (log->prefs & WS_LOAD_PREF_WSFILE_NRENAME_MOD) == 0;
    comment(*log, catalog_text(kMsgTitle));
    comment(*log, catalog_text(kMsgParameters));
    comment(*log, "");
    data_line(*log, "FormatVersion:", {std::to_string(WS_LOG_FORMAT_VERSION)});
    data_line(*log, "SnapshotView:", {field(handle != nullptr ? handle->root_pname : "")});
    data_line(*log, "StartTime:", {now_text()});
    data_line(*log, "UserID:", {field(user != nullptr ? user : "")});
    data_line(*log, "ProcessID:", {field(process != nullptr ? process : "")});
    data_line(*log, "ConfigSpecSet:", {truth(cspec_set != 0)});
    data_line(*log, "PreviewOnly:", {truth(preview)});
    data_line(*log, "PreserveVOBTimes:", {truth(preserve_times != 0)});
    data_line(*log, "UpdateHijackedFiles:", {truth(update_mod)});
    data_line(*log, "RenameHijackedFiles:", {truth(rename_mod)});
    comment(*log, "");
    comment(*log, catalog_text(preview ? kMsgPreview : kMsgActions));
    comment(*log, "");
    return TBS_ST_OK;
}

// pnames must hold count entries; a null entry is written as an empty field. In append mode
// nothing is written.
tbs_status_t ws_log_add_scopes(ws_load_observer_t *obs, const char *const *pnames, uint32_t count) {
    LogState *log = active_log(obs);
    if (log == nullptr) return TBS_ST_INVALID_ARG;
    std::lock_guard lock(log->mutex);
    if (append_mode(*log)) return TBS_ST_OK;
    for (uint32_t i = 0; i < count; ++i) {
        data_line(*log, "UpdatePname:", {field(pnames[i] != nullptr ? pnames[i] : "")});
    }
    return TBS_ST_OK;
}

tbs_status_t ws_log_add_comment(ws_load_observer_t *obs, const char *text) {
    LogState *log = active_log(obs);
    if (log == nullptr) return TBS_ST_INVALID_ARG;
    std::lock_guard lock(log->mutex);
    std::string line = text != nullptr ? text : "";
    // A comment stays one line.
    for (char &c : line) {
        // Line ends become '|' so that the text cannot start an uncommented line in the log.
        if (c == '\n' || c == '\r') c = '|';
    }
    comment(*log, line);
    return TBS_ST_OK;
}

tbs_status_t ws_log_end(ws_load_observer_t *obs, int cancelled) {
    ws_internal::trace_called(kLogTag, "ws_log_end");
    LogState *log = active_log(obs);
    if (log == nullptr) return TBS_ST_INVALID_ARG;
    std::lock_guard lock(log->mutex);
    // The status block is written only for logs that have their own header, matching ws_log_start.
    if (!append_mode(*log)) {
        comment(*log, "");
        comment(*log, catalog_text(kMsgStatus));
        comment(*log, "");
        data_line(*log, "EndTime:", {now_text()});
        char bytes[32];
        std::snprintf(bytes, sizeof bytes, "%" PRIu64, log->bytes);
        data_line(*log, "BytesCopied:", {bytes});
        data_line(*log, "CancelledByUser:", {truth(cancelled != 0)});
    }
    const int closed = unix_nt_fclose(log->file);
    log->file = nullptr;
    // A close failure is reported only when no earlier failure was, so the first failure stays the
    // one returned.
    if (closed != 0 && log->write_status == TBS_ST_OK) {
        const int error = errno;
        imsg_print(IMSG_WARNING, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CANT_CLOSE, log->pname.c_str(),
                   std::strerror(error));
        // The mapping is taken twice; an errno that maps to OK still gives TBS_ST_FAILED.
        log->write_status = tbs_errno2status(error) != TBS_ST_OK ? tbs_errno2status(error) : TBS_ST_FAILED;
    }
    log->active = false;
    // Restoring the outputs after active is cleared means no message from here on is collected;
    // after this, ws_log_init_observer can start a new log.
    imsg_set_redirect_procs(IMSG_KIND_COUNT, log->saved, log->saved_context);
    log->chained = nullptr;
    log->errors.clear();
    // The caller learns here of any write failure during the session, though every entry returned
    // OK.
    return log->write_status;
}

tbs_status_t ws_log_make_def_pname(const char *prefix, size_t size, char *buffer) {
    // A missing or empty buffer cannot hold even the terminator, so it is reported as too long.
    if (buffer == nullptr || size == 0) return TBS_ST_NAME_TOO_LONG;
    std::string name = buffer;
    // A separator is added only when the directory does not already end in one; an empty directory
    // leaves a bare file name.
    if (!name.empty() && name.back() != '\\' && name.back() != '/') name += '\\';
    if (prefix != nullptr) name += prefix;
    char token[DATE_FMT_TOKEN_NUMERIC_SIZE];
    name += date_fmt_token_date_time_pname(unix_nt_time(nullptr), token);
    name += ".updt";
    // When the name with its terminator does not fit in size bytes, the buffer is left as it was.
    if (name.size() >= size) return ws_internal::too_long(kLogTag, __FILE__, __LINE__);
    std::memcpy(buffer, name.c_str(), name.size() + 1);
    return TBS_ST_OK;
}

}  // extern "C"
