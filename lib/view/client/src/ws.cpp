// Snapshot-view roots, view.dat and snapshot-view handles: the root search with its short-lived
// cache, the process's list of opened snapshot views, and the handle's cached view properties,
// load preferences and observers.
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "kssvclib/clock.h"
#include "kssvclib/fileutl.h"
#include "kssvclib/imsg.h"
#include "kssvclib/server_fsobj.h"
#include "kssvclib/verid.h"
#include "ntcompatlib/nt_fsinfo.h"
#include "ntcompatlib/ntregy_param.h"
#include "ntcompatlib/unix_nt.h"
#include "ntcompatlib/unix_nt_dir.h"
#include "tbssvclib/tbs_fstat.h"
#include "tbssvclib/tbs_ids.h"
#include "tbssvclib/tbs_msg.h"
#include "viewclilib/view_clnt.h"
#include "viewclilib/view_dos.h"
#include "viewclilib/view_msg.h"
#include "viewclilib/view_obj.h"
#include "viewclilib/view_ws_rgy.h"
#include "viewclilib/view_ws_xfer.h"
#include "vobstorlib/vob_ob.h"
#include "ws_handle.h"

namespace {

using ws_internal::kTag;

// View catalog texts.
constexpr int kMsgCantOpenWs = 243;        // "Unable to open snapshot view "%s"."
constexpr int kMsgCantDetermineWs = 244;   // "Unable to determine snapshot view: %s"
constexpr int kMsgCantConnectWs = 245;     // "Unable to establish connection to snapshot view "%s": %s"
constexpr int kMsgCantOpenWsPlain = 246;   // "Unable to open snapshot view."
constexpr int kMsgCorruptViewDat = 247;    // "Corrupt snapshot view info file "%s"."
constexpr int kMsgCantRegister = 248;      // "Unable to register new snapshot view: %s"
constexpr int kMsgMayNotBeKnown = 249;     // "snapshot view may not be recognized by some commands."
constexpr int kMsgCantCreateWs = 250;      // "Unable to create snapshot view "%s"."
constexpr int kMsgCantUnregister = 251;    // "Unable to properly unregister snapshot view: %s"
constexpr int kMsgCantRemoveRoot = 252;    // "Unable to remove the snapshot view directory."
constexpr int kMsgCantConnectVob = 254;    // "Unable to connect to VOB "%s": %s."
constexpr int kMsgCantAbsPname = 321;      // "Unable to get the absolute pathname of "%s": %s."
constexpr int kMsgViewDatEof = 331;        // "invalid view definition file %s: unexpected end-of-file."
constexpr int kMsgWebView = 398;           // "This tool should not be used to access a Web View. ..."

// Parameter number of the root-cache lifetime in seconds, read through ntregy_get_param by
// read_lifetime.
constexpr int kParamRootCacheLifetime = 57;
// Size of every pathname buffer in this file; ws_init_fhandle assumes its caller's buffer has this
// many bytes.
constexpr std::size_t kPnameSize = 1024;
constexpr const char *kViewDat = "view.dat";

const imsg_msg_table_t *view_catalog() { return _view_view_msg_table_adr(); }
const imsg_msg_table_t *tbs_catalog() { return _tbs_cmsg_tbs_msg_table_adr(); }

// Both separators count, so the root search and trailing-separator trimming handle either form of
// pathname.
bool is_sep(char c) { return c == '\\' || c == '/'; }

// One snapshot view opened in this process.
struct OpenedView {
    // Identity the list is searched by; ws_save_view keeps one entry per view uuid.
    tbs_uuid_t view_uuid;
    tbs_oid_t ws_oid;
    // Root pathname copied from the handle when the view was first saved, so later handles for the
    // same view do not change it.
    std::string root;
};

// The last successful root search. The identities read from the root's view.dat are kept
// with that root, so that a hit never hands out another view's identities.
struct RootCache {
    // False until the first successful search and again after forget_root or a reset; when false,
    // cache_applies answers nothing.
    bool held = false;
    // Pathname the search began at, or its parent when view.dat was not in that pathname itself;
    // cache_applies answers for it and for names directly inside it.
    std::string start;
    std::string root;
    // Modification time of root's view.dat at the last search; 0 when it could not be read, and
    // ws_exists_unchanged never matches 0.
    int64_t mtime = 0;
    // When the entry was last confirmed; once more than the lifetime has passed, a hit must
    // re-check view.dat's modification time.
    struct timeval validated {};
    // Set only by ws_get_handle after it reads view.dat for this same root; cleared when a new
    // search finds another root or a changed view.dat.
    bool ids_known = false;
    tbs_oid_t ws_oid{};
    tbs_uuid_t view_uuid{};
};

// All process-wide state, guarded by one mutex; every member is read or written with it held.
struct State {
    std::mutex mutex;
    bool enabled = true;
    bool lifetime_read = false;
    // Stays 3 until the first ws_find_ws_root call replaces it with read_lifetime's value.
    int64_t lifetime = 3;
    RootCache cache;
    std::vector<OpenedView> opened;
    // Set on the first ws_get_abs_pname call, so the working directory is looked at once per
    // process.
    bool cwd_checked = false;
    // Set the first time a web view is accepted with a warning, so the warning prints once per
    // process.
    bool web_warned = false;
    bool squelch_read = false;
    bool squelch = false;
    // Number of file-system checks made by view_dat_mtime and file_exists; reset_for_test leaves
    // it as it is.
    uint64_t probes = 0;
};

State &state() {
    // Because the object is never deleted, calls made while static objects are being destroyed
    // still find it.
    static State *process_state = new State;  // lives until the process ends
    return *process_state;
}

// The cache lifetime: 3 seconds, parameter 57, then the environment; negative means 3, more
// than an hour an hour, 0 no cache.
int64_t read_lifetime() {
    int32_t value = 3;
    int32_t param = 0;
    // A parameter that cannot be read leaves the default 3; one that can replaces it, even with a
    // negative value, which the end of the function turns back into 3.
    if (ntregy_get_param(kParamRootCacheLifetime, sizeof param, &param, 0) == 0) value = param;
    if (const char *text = std::getenv("HELVANE_WS_ROOT_CACHE_LIFETIME"); text != nullptr && *text != '\0') {
        char *end = nullptr;
        errno = 0;
        const unsigned long long read = std::strtoull(text, &end, 10);
        // Only a plain run of digits is taken: for example "20" gives 20, while "-5", "+5", "5s"
        // or a value that overflows strtoull leave the parameter's value.
        if (errno == 0 && *end == '\0' && text[0] != '-' && text[0] != '+') value = static_cast<int32_t>(read);
    }
    // Worked cases: parameter -1 with no environment value gives 3; environment "5000" gives 3600;
    // "0" gives 0, which turns the cache off in ws_find_ws_root.
    if (value < 0) return 3;
    return value > 3600 ? 3600 : value;
}

// The modification time of root's view.dat in seconds, or 0 when it cannot be read.
int64_t view_dat_mtime(const char *root) {
    char pname[kPnameSize];
    // A root too long to hold "view.dat" reports 0, the same as an unreadable file.
    if (ws_concat_pname_sz(pname, sizeof pname, root, kViewDat) != 0) return 0;
    tbs_fstat_db_t status{};
    {
        // The counter is bumped under the lock, but the check itself runs unlocked, so slow file
        // systems do not block other threads.
        std::lock_guard lock(state().mutex);
        ++state().probes;
    }
    // TBS_FSTAT_FOLLOW makes the time that of the file a link points to rather than the link.
    if (tbs_get_fstat_db(pname, TBS_FSTAT_FOLLOW, &status, nullptr) != 0) return 0;
    return status.mtime.tv_sec;
}

bool file_exists(const char *pname) {
    {
        std::lock_guard lock(state().mutex);
        ++state().probes;
    }
    return fileutl_exists(pname, 1) != 0;
}

// Whole seconds since then, 0 when the clock went back.
int64_t seconds_since(const struct timeval &then) {
    struct timeval now {};
    ks_clock_now(&now);
    // Clamping to 0 keeps a clock set backwards from ever making an entry look stale.
    return now.tv_sec > then.tv_sec ? now.tv_sec - then.tv_sec : 0;
}

// Whether the cache answers for pname: the cached start pathname itself, or a name in it.
bool cache_applies(const RootCache &cache, const std::string &pname) {
    if (!cache.held) return false;
    // An exact match covers the pathname the search began at, including the case where view.dat
    // was found there.
    if (pname == cache.start) return true;
    // A file-system root has no parent, so it can only match exactly.
    if (fileutl_is_root_pn(pname.c_str()) != 0) return false;
    const size_t last = pname.find_last_of("\\/");
    if (last == std::string::npos || last == 0) return false;
    // Only a direct child of start matches: with start "/a/b", "/a/b/c" gives last 4 and a match,
    // "/a/b/c/d" has prefix "/a/b/c" and fails, and "/a/bc" gives last 2, shorter than start, and
    // fails.
    return pname.compare(0, last, cache.start) == 0 && cache.start.size() == last;
}

// Reads root's view.dat: 0 with the identities, or the status of the failure (printed).
tbs_status_t read_view_dat(const char *root, tbs_oid_t *ws_oid, tbs_uuid_t *view_uuid) {
    char pname[kPnameSize];
    if (ws_concat_pname_sz(pname, sizeof pname, root, kViewDat) != 0) {
        return ws_internal::too_long(kTag, __FILE__, __LINE__);
    }
    // A missing or unreadable view.dat is reported here with the system error and returned as the
    // matching status.
    FILE *file = unix_nt_fopen(pname, "r");
    if (file == nullptr) {
        const int error = errno;
        imsg_print(IMSG_ERROR, tbs_catalog(), TBS_MSG_CANT_OPEN, pname, std::strerror(error));
        return tbs_errno2status(error);
    }
    char line[kPnameSize];
    // Only the first line is read, at most 1023 characters; anything after it is ignored.
    const bool read = std::fgets(line, sizeof line, file) != nullptr;
    // errno is taken before fclose so the close cannot overwrite the read's error.
    const int error = std::ferror(file) != 0 ? errno : 0;
    unix_nt_fclose(file);
    // With no error an empty file is an unexpected end of file, reported with its own message as
    // TBS_ST_FAILED.
    if (!read) {
        if (error != 0) {
            imsg_print(IMSG_ERROR, tbs_catalog(), TBS_MSG_CANT_READ, pname, std::strerror(error));
            return tbs_errno2status(error);
        }
        imsg_print(IMSG_ERROR, view_catalog(), kMsgViewDatEof, pname);
        return TBS_ST_FAILED;
    }
    // "ws_oid:<oid> view_uuid:<uuid>", white space of any length between them.
    const std::string text(line);
    // Each shape check below prints the corrupt-file message once and fails with TBS_ST_FAILED.
    const auto corrupt = [&] {
        imsg_print(IMSG_ERROR, view_catalog(), kMsgCorruptViewDat, pname);
        return TBS_ST_FAILED;
    };
    static constexpr std::string_view kOid = "ws_oid:";
    static constexpr std::string_view kUuid = "view_uuid:";
    if (text.compare(0, kOid.size(), kOid) != 0) return corrupt();
    const size_t oid_end = text.find_first_of(" \t\r\n\f\v", kOid.size());
    // The oid must be followed by white space and must not be empty; "ws_oid: view_uuid:X" fails
    // here because oid_end equals the prefix length.
    if (oid_end == std::string::npos || oid_end == kOid.size()) return corrupt();
    const size_t uuid_at = text.find_first_not_of(" \t\r\n\f\v", oid_end);
    if (uuid_at == std::string::npos || text.compare(uuid_at, kUuid.size(), kUuid) != 0) return corrupt();
    const size_t uuid_begin = uuid_at + kUuid.size();
    // The uuid runs to the next white space or the end of the line, so both the trailing newline
    // and a file without one are accepted.
    const size_t uuid_end = std::min(text.find_first_of(" \t\r\n\f\v", uuid_begin), text.size());
    if (uuid_end == uuid_begin) return corrupt();
    const std::string oid_text = text.substr(kOid.size(), oid_end - kOid.size());
    const std::string uuid_text = text.substr(uuid_begin, uuid_end - uuid_begin);
    // Conversion errors come back as tbs_dstr_to_oid's or tbs_dstr_to_uuid's own status, without
    // the corrupt-file message.
    if (const tbs_status_t status = tbs_dstr_to_oid(oid_text.c_str(), ws_oid); status != TBS_ST_OK) return status;
    return tbs_dstr_to_uuid(uuid_text.c_str(), view_uuid);
}

// Writes root's view.dat (no line end), read-only and hidden.
tbs_status_t write_view_dat(const char *root, const tbs_oid_t &ws_oid, const tbs_uuid_t &view_uuid) {
    char pname[kPnameSize];
    if (ws_concat_pname_sz(pname, sizeof pname, root, kViewDat) != 0) {
        return ws_internal::too_long(kTag, __FILE__, __LINE__);
    }
    // Mode "w" truncates any existing file, so a view.dat that is still writable is replaced
    // whole.
    FILE *file = unix_nt_fopen(pname, "w");
    if (file == nullptr) {
        const int error = errno;
        imsg_print(IMSG_ERROR, tbs_catalog(), TBS_MSG_CANT_OPEN, pname, std::strerror(error));
        return tbs_errno2status(error);
    }
    char oid_text[TBS_ID_DSTR_SIZE];
    char uuid_text[TBS_ID_DSTR_SIZE];
    // The layout written here is exactly the one read_view_dat parses: one space between the
    // fields and no line end.
    const int written = std::fprintf(file, "ws_oid:%s view_uuid:%s", tbs_oid_to_dstr(&ws_oid, oid_text),
                                     tbs_uuid_to_dstr(&view_uuid, uuid_text));
    // Flushing before the close separates write errors, reported as CANT_WRITE, from close errors,
    // reported as CANT_CLOSE.
    const int write_error = written < 0 || std::fflush(file) != 0 ? errno : 0;
    if (write_error != 0) {
        // The file is closed even on a write error, and the write's errno is kept for the message
        // and the status.
        unix_nt_fclose(file);
        imsg_print(IMSG_ERROR, tbs_catalog(), TBS_MSG_CANT_WRITE, pname, std::strerror(write_error));
        return tbs_errno2status(write_error);
    }
    if (unix_nt_fclose(file) != 0) {
        const int error = errno;
        imsg_print(IMSG_ERROR, tbs_catalog(), TBS_MSG_CANT_CLOSE, pname, std::strerror(error));
        return tbs_errno2status(error);
    }
    // Clearing the write bits is the last step, so a failure here leaves a complete view.dat that
    // can still be written.
    if (const tbs_status_t status = ws_wso_set_readonly(pname); status != TBS_ST_OK) return status;
    // The hidden attribute has no counterpart here: nothing to set, nothing to warn about.
    return TBS_ST_OK;
}

// Prints a failed view query (common message 46).
tbs_status_t query_failed(const char *call, tbs_status_t status) {
    // The failing call's name and the status text go into the message; the status is returned
    // unchanged for the caller to pass on.
    imsg_print(IMSG_ERROR, tbs_catalog(), TBS_MSG_CALL_FAILED, call, tbs_strerror(status));
    return status;
}

// A view property cached on the handle: asked of the view server once.
tbs_status_t cached_property(ws_h_t *handle, int property, const char *call, int &known, int &cached, int *out) {
    // known and cached are the handle's own fields for this property, so each handle asks the
    // server at most once per property after a success.
    if (known == 0) {
        // A handle without a view opens it first, which also runs the web-view check; a failure
        // there leaves the property unknown.
        if (const tbs_status_t status = ws_ensure_view_handle(handle); status != TBS_ST_OK) return status;
        u_int value = 0;
        if (const tbs_status_t status = view_getprop(handle->view_h, property, &value); status != TBS_ST_OK) {
            return query_failed(call, status);
        }
        // A failed query sets nothing, so the next call asks the server again.
        cached = static_cast<int>(value);
        known = 1;
    }
    *out = cached;
    return TBS_ST_OK;
}

// Drops the cached root when it is root: its view.dat could not be read.
void forget_root(const char *root) {
    std::lock_guard lock(state().mutex);
    // Resetting the whole entry also drops the start pathname, so the next search re-probes from
    // the disk.
    if (state().cache.held && state().cache.root == root) state().cache = RootCache{};
}

}  // namespace

namespace ws_internal {

void trace_called(const char *tag, const char *name) {
    // Trace level 3 is needed before entry lines are printed.
    if (imsg_should_trace(tag, 3)) imsg_print_shared(IMSG_TRACE, tag, nullptr, IMSG_LITERAL, "%s called\n", name);
}

void internal_error(const char *tag, const char *source, int line, const char *text) {
    tbs_log_int_error(tag, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_TEXT, source, line, 0, text);
}

tbs_status_t too_long(const char *tag, const char *source, int line) {
    // Logged as an internal error with the source place of the call, so callers pass __FILE__ and
    // __LINE__.
    tbs_log_int_error(tag, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_TOO_LONG, source, line, 0);
    return TBS_ST_NAME_TOO_LONG;
}

// Lets tests count file-system checks, for example to show that a cache hit made none.
uint64_t fs_probes() {
    std::lock_guard lock(state().mutex);
    return state().probes;
}

// Returns every setting to the start of a process, so the lifetime, squelch value and working
// directory are read again on the next use; probes is not reset.
void reset_for_test() {
    State &process = state();
    std::lock_guard lock(process.mutex);
    process.enabled = true;
    process.lifetime_read = false;
    process.lifetime = 3;
    process.cache = RootCache{};
    process.opened.clear();
    process.cwd_checked = false;
    process.web_warned = false;
    process.squelch_read = false;
    process.squelch = false;
}

bool observer_squelched() {
    std::lock_guard lock(state().mutex);
    return state().squelch;
}

}  // namespace ws_internal

extern "C" {

void ws_enable_workspaces(int enable) {
    std::lock_guard lock(state().mutex);
    // Any non-zero value enables; ws_get_handle and ws_get_handle_by_viewh_int then report
    // TBS_ST_NOT_APPLICABLE while disabled.
    state().enabled = enable != 0;
}

int ws_workspaces_enabled(void) {
    std::lock_guard lock(state().mutex);
    return state().enabled ? 1 : 0;
}

// Returns 1 with the root in root, or 0 when no view.dat is found or the result does not fit;
// from_cache tells whether the answer came from the cache.
int ws_find_ws_root(const char *pname, char *root, size_t size, int *from_cache) {
    ws_internal::trace_called(kTag, "ws_find_ws_root");
    State &process = state();
    // A null pname is searched as the empty string, which finds no root unless "view.dat" exists
    // in the working directory.
    const std::string wanted = pname != nullptr ? pname : "";
    if (from_cache != nullptr) *from_cache = 0;
    std::string found;
    bool cached = false;
    {
        std::unique_lock lock(process.mutex);
        // The lifetime is read once, on the first search, not when the state is made.
        if (!process.lifetime_read) {
            process.lifetime = read_lifetime();
            process.lifetime_read = true;
        }
        if (process.lifetime != 0 && cache_applies(process.cache, wanted)) {
            // The entry is copied so the lock can be released before touching the disk.
            const RootCache hit = process.cache;
            const bool stale = seconds_since(hit.validated) > process.lifetime;
            lock.unlock();
            // A fresh entry is used with no check; a stale one is used only if view.dat still has
            // the recorded modification time, otherwise the search below runs again.
            if (!stale || ws_exists_unchanged(hit.root.c_str(), hit.mtime) != 0) {
                lock.lock();
                // The time is renewed only if no other thread replaced the entry in the meantime.
                if (process.cache.held && process.cache.root == hit.root) ks_clock_now(&process.cache.validated);
                found = hit.root;
                cached = true;
            }
        }
    }
    std::string start = wanted;
    if (!cached) {
        std::string current = wanted;
        bool cut = false;
        // Worked trace for "/w/src/x" with view.dat in "/w": "/w/src/x/view.dat" is missing, so
        // current becomes "/w/src" and start is set to it; "/w/src/view.dat" is missing, current
        // becomes "/w", where view.dat exists, and the loop stops.
        while (true) {
            char view_dat[kPnameSize];
            if (ws_concat_pname_sz(view_dat, sizeof view_dat, current.c_str(), kViewDat) != 0) {
                ws_internal::too_long(kTag, __FILE__, __LINE__);
                return 0;
            }
            if (file_exists(view_dat)) break;
            const size_t last = current.find_last_of("\\/");
            // The search ends without a root at an empty name, a file-system root, a name with no
            // separator, or one whose only separator is the first character; so "/w" stops here
            // and "/" itself is never checked.
            if (current.empty() || fileutl_is_root_pn(current.c_str()) != 0 || last == std::string::npos ||
                last == 0) {
                return 0;
            }
            current.erase(last);
            // start records only the first cut, the parent of the original pathname, so the cache
            // answers for that directory and its direct children.
            if (!cut) start = current;
            cut = true;
        }
        found = current;
    }
    // A trailing separator is trimmed, so "/w/" becomes "/w"; a single "/" is kept.
    if (found.size() > 1 && is_sep(found.back())) found.pop_back();
    // A root that does not fit the caller's buffer or kPnameSize gives 0; on a miss the search's
    // result is then also not cached.
    if (found.size() >= size || found.size() >= kPnameSize) {
        ws_internal::too_long(kTag, __FILE__, __LINE__);
        return 0;
    }
    std::memcpy(root, found.c_str(), found.size() + 1);
    if (cached) {
        if (from_cache != nullptr) *from_cache = 1;
        return 1;
    }
    // The modification time is read outside the lock; view_dat_mtime takes the lock itself to
    // count the check.
    const int64_t mtime = view_dat_mtime(found.c_str());
    std::lock_guard lock(process.mutex);
    RootCache &cache = process.cache;
    // The identities stay only with the same root and an unchanged view.dat.
    const bool same = cache.held && cache.root == found && cache.mtime == mtime && mtime != 0;
    cache.held = true;
    cache.start = start;
    cache.root = found;
    cache.mtime = mtime;
    if (!same) cache.ids_known = false;
    ks_clock_now(&cache.validated);
    return 1;
}

int ws_find_ws_root_external(const char *pname) {
    char root[kPnameSize];
    // Only the 1 or 0 result is wanted; the root found is discarded.
    return ws_find_ws_root(pname, root, sizeof root, nullptr);
}

tbs_status_t ws_get_abs_pname(const char *pname, char *buffer, size_t size) {
    State &process = state();
    bool check_cwd = false;
    {
        std::lock_guard lock(process.mutex);
        check_cwd = !process.cwd_checked;
        process.cwd_checked = true;
    }
    if (check_cwd) {
        // Work in the true form of the working directory on a local file system.
        char cwd[kPnameSize];
        char true_pn[kPnameSize];
        // The switch happens only when the working directory is read, its file-system type reports
        // 0, its true name is found and that name differs from the current spelling.
        if (fileutl_getcwd(cwd, sizeof cwd) == TBS_ST_OK && nt_get_fs_type(cwd) == 0 &&
            fileutl_get_true_pn(cwd, sizeof true_pn, true_pn) == TBS_ST_OK && std::strcmp(cwd, true_pn) != 0) {
            // Changing to "<true name>/." makes later relative pathnames resolve under the true
            // spelling.
            const std::string target = std::string(true_pn) + "/.";
            if (chdir(target.c_str()) != 0) {
                // Ignored: the working directory stays as it was.
            }
        }
    }
    // A null pname is made absolute as the empty string.
    const tbs_status_t status = fileutl_abspn(pname != nullptr ? pname : "", size, buffer);
    if (status != TBS_ST_OK) {
        // The message shows errno for an errno failure and ENAMETOOLONG text for any other; the
        // caller gets the errno status or fileutl_abspn's own status.
        const int error = status == FILEUTL_ERRNO_FAILURE ? errno : ENAMETOOLONG;
        imsg_print(IMSG_ERROR, view_catalog(), kMsgCantAbsPname, pname != nullptr ? pname : "", std::strerror(error));
        return status == FILEUTL_ERRNO_FAILURE ? tbs_errno2status(error) : status;
    }
    // Trace level 4 shows each relative pathname next to its absolute form.
    if (imsg_should_trace(kTag, 4)) {
        imsg_print_shared(IMSG_TRACE, kTag, nullptr, IMSG_LITERAL, "rel=%s abs=%s\n", pname, buffer);
    }
    return TBS_ST_OK;
}

tbs_status_t ws_open_view(const tbs_uuid_t *view_uuid, view_clnt_h_t **out) {
    ws_internal::trace_called(kTag, "ws_open_view");
    const tbs_status_t status = view_get_handle_by_uuid(view_uuid, "<viewhost>", "<stg_path>", 1, out);
    if (status != TBS_ST_OK) {
        char text[TBS_ID_STR_SIZE];
        imsg_print(IMSG_ERROR, view_catalog(), kMsgCantConnectWs, tbs_uuid_to_str(view_uuid, text),
                   tbs_strerror(status));
    }
    return status;
}

void ws_free_view_handle(ws_h_t *handle) {
    // A null handle or one without a view is left as it is.
    if (handle == nullptr || handle->view_h == nullptr) return;
    view_free_handle(handle->view_h);
    // Clearing the pointer lets free_handle and later calls see that no view is held, so it is
    // never freed twice.
    handle->view_h = nullptr;
}

tbs_status_t ws_get_handle(const char *pname, int no_view, ws_h_t **out) {
    ws_internal::trace_called(kTag, "ws_get_handle");
    // out is cleared before anything can fail, so callers never see an old value after an error.
    if (out != nullptr) *out = nullptr;
    if (out == nullptr) return TBS_ST_INVALID_ARG;
    if (ws_workspaces_enabled() == 0) return TBS_ST_NOT_APPLICABLE;
    char absolute[kPnameSize];
    if (const tbs_status_t status = ws_get_abs_pname(pname, absolute, sizeof absolute); status != TBS_ST_OK) {
        return status;
    }
    char root[kPnameSize];
    int from_cache = 0;
    // No root above the absolute pathname is not an error: the pathname is simply not inside a
    // snapshot view.
    if (ws_find_ws_root(absolute, root, sizeof root, &from_cache) == 0) return TBS_ST_NOT_APPLICABLE;

    tbs_oid_t ws_oid{};
    tbs_uuid_t view_uuid{};
    bool known = false;
    // Identities are taken from the cache only when this search was a hit and the entry still
    // names the same root with identities known; otherwise view.dat is read.
    if (from_cache != 0) {
        std::lock_guard lock(state().mutex);
        const RootCache &cache = state().cache;
        if (cache.held && cache.root == root && cache.ids_known) {
            ws_oid = cache.ws_oid;
            view_uuid = cache.view_uuid;
            known = true;
        }
    }
    if (!known) {
        if (const tbs_status_t status = read_view_dat(root, &ws_oid, &view_uuid); status != TBS_ST_OK) {
            // Dropping the cached root makes the next search probe the disk again instead of
            // reusing a root whose view.dat is unreadable.
            forget_root(root);
            imsg_print(IMSG_WARNING, view_catalog(), kMsgCantOpenWs, root);
            return status;
        }
        std::lock_guard lock(state().mutex);
        RootCache &cache = state().cache;
        // The identities are stored only if the entry still names this root, so another thread's
        // newer search is not given them.
        if (cache.held && cache.root == root) {
            cache.ws_oid = ws_oid;
            cache.view_uuid = view_uuid;
            cache.ids_known = true;
        }
    }
    view_clnt_h_t *view = nullptr;
    // With no_view set the handle is made without a view; ws_ensure_view_handle opens one on first
    // need.
    if (no_view == 0) {
        if (const tbs_status_t status = ws_open_view(&view_uuid, &view); status != TBS_ST_OK) {
            imsg_print(IMSG_WARNING, view_catalog(), kMsgCantOpenWs, root);
            return status;
        }
    }
    const tbs_status_t status = ws_get_handle_int(&ws_oid, &view_uuid, view, root, 0, out);
    // ws_get_handle_int never takes the view on failure, so it is freed here; view may be null
    // when no_view was set.
    if (status != TBS_ST_OK) view_free_handle(view);
    return status;
}

tbs_status_t ws_get_handle_int(const tbs_oid_t *ws_oid, const tbs_uuid_t *view_uuid, view_clnt_h_t *view,
                               const char *root, int silent, ws_h_t **out) {
    ws_internal::trace_called(kTag, "ws_get_handle_int");
    *out = nullptr;
    {
        std::lock_guard lock(state().mutex);
        // The squelch setting is read once per process and is on only for the exact value "TRUE".
        if (!state().squelch_read) {
            const char *squelch = std::getenv("HVANE_WS_SQUELCH_OBSERVER");
            state().squelch = squelch != nullptr && std::strcmp(squelch, "TRUE") == 0;
            state().squelch_read = true;
        }
    }
    auto fail = [&](ws_h_t *partial) {
        if (partial != nullptr) {
            // On failure the view stays with the caller, who frees it; only the new handle is
            // deleted.
            partial->view_h = nullptr;  // stays the caller's
            delete partial;
        }
        if (silent == 0) imsg_print(IMSG_WARNING, view_catalog(), kMsgCantOpenWs, root != nullptr ? root : "");
        return TBS_ST_FAILED;
    };
    auto *handle = new (std::nothrow) ws_h_t{};
    if (handle == nullptr) return fail(nullptr);
    // A root that does not fit root_pname fails before anything is copied into the handle.
    if (root == nullptr || std::strlen(root) >= sizeof handle->root_pname) {
        ws_internal::too_long(kTag, __FILE__, __LINE__);
        return fail(handle);
    }
    std::memcpy(handle->root_pname, root, std::strlen(root) + 1);
    handle->view_h = view;
    handle->view_uuid = *view_uuid;
    handle->ws_oid = *ws_oid;
    // Only a handle that holds its view is asked here: one opened without it stays unasked
    // until its view is needed.
    if (view != nullptr) {
        int automatic = 0;
        // Its result is ignored: a failed query leaves automatic at 0, so is_automatic stays 0.
        ws_get_is_automatic_view(handle, &automatic);
        handle->is_automatic = automatic != 0 ? 1 : 0;
    }
    // Flag 0 checks a handle without a view as not a web view, without opening one.
    if (ws_check_web_view_constraint(handle, 0) != TBS_ST_OK) return fail(handle);
    // Every handle made here is added to the opened-views list, which ws_get_pname_by_view_uuid
    // and handle lookup by view handle depend on.
    ws_save_view(handle);
    *out = handle;
    return TBS_ST_OK;
}

tbs_status_t ws_get_handle_by_viewh_int(view_clnt_h_t *view, int silent, ws_h_t **out) {
    ws_internal::trace_called(kTag, "ws_get_handle_by_viewh_int");
    if (out != nullptr) *out = nullptr;
    if (out == nullptr || view == nullptr) return TBS_ST_FAILED;
    if (ws_workspaces_enabled() == 0) return TBS_ST_NOT_APPLICABLE;
    int is_snapshot = 0;
    // A failed query and a view that is not a snapshot view both give TBS_ST_FAILED, with no
    // message.
    if (view_ws_is_ws_view(view, &is_snapshot) != TBS_ST_OK || is_snapshot == 0) return TBS_ST_FAILED;
    const tbs_uuid_t view_uuid = view_get_uuid(view);
    char root[kPnameSize];
    tbs_oid_t ws_oid{};
    // The root is known only for views opened earlier by this process; any other snapshot view
    // gives TBS_ST_NOT_FOUND.
    tbs_status_t status = ws_get_pname_by_view_uuid(&view_uuid, sizeof root, root, &ws_oid);
    if (status != TBS_ST_OK) {
        if (silent == 0) {
            imsg_print(IMSG_ERROR, view_catalog(), kMsgCantDetermineWs, tbs_strerror(status));
            imsg_print(IMSG_WARNING, view_catalog(), kMsgCantOpenWsPlain);
        }
        return status;
    }
    view_clnt_h_t *copy = nullptr;
    // The new handle gets its own copy of the view handle, so the caller's view handle stays the
    // caller's to free.
    status = view_dup_handle(view, &copy);
    if (status != TBS_ST_OK) {
        if (silent == 0) {
            char text[TBS_ID_STR_SIZE];
            imsg_print(IMSG_ERROR, view_catalog(), kMsgCantConnectWs, tbs_uuid_to_str(&view_uuid, text),
                       tbs_strerror(status));
            imsg_print(IMSG_WARNING, view_catalog(), kMsgCantOpenWsPlain);
        }
        return status;
    }
    status = ws_get_handle_int(&ws_oid, &view_uuid, copy, root, silent, out);
    if (status != TBS_ST_OK) view_free_handle(copy);
    return status;
}

tbs_status_t ws_get_handle_by_viewh(struct view_handle *view, ws_h_t **out) {
    ws_internal::trace_called(kTag, "ws_get_handle_by_viewh");
    // silent 0 prints the failure messages; the _silent variant passes 1 and prints none.
    return ws_get_handle_by_viewh_int(view, 0, out);
}

tbs_status_t ws_get_handle_by_viewh_silent(struct view_handle *view, ws_h_t **out) {
    ws_internal::trace_called(kTag, "ws_get_handle_by_viewh_silent");
    return ws_get_handle_by_viewh_int(view, 1, out);
}

void ws_save_view(const ws_h_t *handle) {
    if (handle == nullptr) return;
    std::lock_guard lock(state().mutex);
    for (const OpenedView &view : state().opened) {
        // A view already on the list is not added again, so the first root recorded for a view
        // uuid is the one kept.
        if (tbs_uuid_eq(&view.view_uuid, &handle->view_uuid)) return;
    }
    try {
        // The list only grows; closing a handle or ws_destroy does not remove its entry.
        state().opened.push_back(OpenedView{handle->view_uuid, handle->ws_oid, handle->root_pname});
    } catch (const std::bad_alloc &) {
        // The view is simply not remembered.
    }
}

tbs_status_t ws_get_pname_by_view_uuid(const tbs_uuid_t *view_uuid, size_t size, char *root, tbs_oid_t *ws_oid) {
    ws_internal::trace_called(kTag, "ws_get_pname_by_view_uuid");
    if (view_uuid == nullptr) return TBS_ST_NOT_FOUND;
    std::lock_guard lock(state().mutex);
    for (const OpenedView &view : state().opened) {
        if (!tbs_uuid_eq(&view.view_uuid, view_uuid)) continue;
        if (root != nullptr) {
            // A root that does not fit gives TBS_ST_NAME_TOO_LONG with root and ws_oid left
            // unwritten.
            if (view.root.size() >= size) return TBS_ST_NAME_TOO_LONG;
            std::memcpy(root, view.root.c_str(), view.root.size() + 1);
        }
        if (ws_oid != nullptr) *ws_oid = view.ws_oid;
        return TBS_ST_OK;
    }
    return TBS_ST_NOT_FOUND;
}

tbs_status_t ws_create(const char *root, struct view_handle *view, int may_exist, int, ws_h_t **out) {
    ws_internal::trace_called(kTag, "ws_create");
    if (out != nullptr) *out = nullptr;
    if (root == nullptr || out == nullptr) return TBS_ST_INVALID_ARG;
    tbs_uuid_t fresh{};
    // A fresh uuid becomes the new view's workspace oid; the view's own uuid comes from view
    // below.
    tbs_uuid_gen(&fresh);
    tbs_oid_t ws_oid{};
    tbs_uuid_to_oid(&fresh, &ws_oid);
    bool made = false;
    // Undoes the steps done so far: frees a handle already made and removes the root directory
    // only if this call created it.
    auto fail = [&](tbs_status_t status) {
        if (*out != nullptr) ws_internal::free_handle(out);
        if (made) server_remove_tree(root, 0);
        imsg_print(IMSG_ERROR, view_catalog(), kMsgCantCreateWs, root);
        return status;
    };
    // An existing root is accepted only with may_exist set; otherwise the call fails with
    // TBS_ST_EXISTS and leaves the directory.
    if (fileutl_exists(root, 1) != 0) {
        if (may_exist == 0) {
            imsg_print(IMSG_ERROR, tbs_catalog(), TBS_MSG_CANT_MKDIR, root, tbs_strerror(TBS_ST_EXISTS));
            return fail(TBS_ST_EXISTS);
        }
    } else {
        if (unix_nt_mkdir(root, 0777) != 0) {
            const int error = errno;
            imsg_print(IMSG_ERROR, tbs_catalog(), TBS_MSG_CANT_MKDIR, root, std::strerror(error));
            return fail(tbs_errno2status(error));
        }
        made = true;
    }
    // Without a view only the directory is made: no view.dat is written and out stays null.
    if (view == nullptr) return TBS_ST_OK;
    const tbs_uuid_t view_uuid = view_get_uuid(view);
    if (const tbs_status_t status = write_view_dat(root, ws_oid, view_uuid); status != TBS_ST_OK) return fail(status);
    // The handle is got through the normal pathname search, so the view.dat just written is read
    // back.
    if (const tbs_status_t status = ws_get_handle(root, 0, out); status != TBS_ST_OK) return fail(status);
    int web_view = 0;
    if (const tbs_status_t status = ws_get_is_web_view(*out, &web_view); status != TBS_ST_OK) return fail(status);
    // Registration failure only warns and the view is still created; results 0 and 80 give no
    // warning.
    const long registered = ws_register2((*out)->root_pname, web_view);
    if (registered != 0 && registered != 80) {
        imsg_print(IMSG_WARNING, view_catalog(), kMsgCantRegister, std::strerror(nt_win32error2errno(registered)));
        imsg_print(IMSG_NOTE, view_catalog(), kMsgMayNotBeKnown);
    }
    return TBS_ST_OK;
}

tbs_status_t ws_destroy(const char *root) {
    ws_internal::trace_called(kTag, "ws_destroy");
    if (root == nullptr) return TBS_ST_INVALID_ARG;
    const long unregistered = ws_unregister(root);
    // Results 0 and 2 give no warning; any other is reported, and removal goes on anyway.
    if (unregistered != 0 && unregistered != 2) {
        imsg_print(IMSG_WARNING, view_catalog(), kMsgCantUnregister, std::strerror(nt_win32error2errno(unregistered)));
    }
    if (server_remove_tree(root, 0) != 0) {
        imsg_print(IMSG_ERROR, view_catalog(), kMsgCantRemoveRoot);
        return TBS_ST_FAILED;
    }
    // Dropping the cached root after removal keeps a later search from returning a root that no
    // longer exists.
    forget_root(root);
    return TBS_ST_OK;
}

tbs_status_t ws_wso_set_readonly(const char *pname) {
    tbs_fstat_db_t status{};
    int error = 0;
    // On failure error holds the errno reported by tbs_get_fstat_db, used in the message and for
    // the status.
    if (tbs_get_fstat_db(pname, TBS_FSTAT_FOLLOW, &status, &error) != 0) {
        imsg_print(IMSG_ERROR, tbs_catalog(), TBS_MSG_CANT_ACCESS, pname, std::strerror(error));
        return tbs_errno2status(error);
    }
    const mode_t mode = tbs_fmode_t_to_mode_t(status.mode);
    // Only the write bits are cleared: for example 0644 becomes 0444, while 0444 is already
    // read-only and no chmod is made.
    const mode_t read_only = mode & ~static_cast<mode_t>(0222);
    if (read_only == mode) return TBS_ST_OK;
    // Masking with 07777 passes only permission and special bits, not the file-type bits of the
    // full mode.
    if (unix_nt_chmod(pname, read_only & 07777) != 0) {
        error = errno;
        imsg_print(IMSG_ERROR, tbs_catalog(), TBS_MSG_CANT_CHMOD, pname, std::strerror(error));
        return tbs_errno2status(error);
    }
    return TBS_ST_OK;
}

int ws_exists_unchanged(const char *root, int64_t mtime) {
    const int64_t now = view_dat_mtime(root);
    // An unreadable view.dat reads as 0, so it never counts as unchanged even if mtime is 0.
    return now != 0 && now == mtime ? 1 : 0;
}

tbs_status_t ws_copy_handle(const ws_h_t *handle, int no_view, ws_h_t **out) {
    ws_internal::trace_called(kTag, "ws_copy_handle");
    if (out != nullptr) *out = nullptr;
    if (handle == nullptr || out == nullptr) return TBS_ST_INVALID_ARG;
    // The copy starts as a member-wise copy, so cached properties, preferences, observer and log
    // pathname come along.
    auto *copy = new (std::nothrow) ws_h_t(*handle);
    if (copy == nullptr) return TBS_ST_NO_MEMORY;
    // What a session builds stays with the source.
    copy->view_h = nullptr;
    // These fields are reset so that freeing either handle cannot free what the other still uses.
    copy->area = STG_AREA_NULL;
    copy->visited = nullptr;
    copy->slink_stack = nullptr;
    copy->slink_count = 0;
    copy->bhandle = view_bhandle_t{};
    // With no_view set the copy has no view and opens one on first need.
    if (no_view == 0) {
        tbs_status_t status = TBS_ST_OK;
        if (handle->view_h != nullptr) {
            // A source holding a view has it duplicated; one without a view gets a fresh
            // connection by uuid.
            status = view_dup_handle(handle->view_h, &copy->view_h);
            if (status != TBS_ST_OK) {
                char text[TBS_ID_STR_SIZE];
                imsg_print(IMSG_ERROR, view_catalog(), kMsgCantConnectWs, tbs_uuid_to_str(&handle->view_uuid, text),
                           tbs_strerror(status));
            }
        } else {
            status = ws_open_view(&handle->view_uuid, &copy->view_h);
        }
        if (status != TBS_ST_OK) {
            // The copy is deleted directly since it holds nothing of its own yet.
            delete copy;
            return status;
        }
    }
    *out = copy;
    return TBS_ST_OK;
}

tbs_status_t ws_free_handle(ws_h_t **reference) { return ws_internal::free_handle(reference); }

}  // extern "C"

tbs_status_t ws_internal::free_handle(ws_h_t **reference) {
    if (reference == nullptr || *reference == nullptr) return TBS_ST_OK;
    ws_h_t *handle = *reference;
    *reference = nullptr;
    // A build session is freed through the view handle, so it must go before the view is released.
    if (handle->bhandle.session != 0 && handle->view_h != nullptr) {
        view_bld_session_free(handle->view_h, handle->bhandle.session);
    }
    hash_delete_ht(handle->visited);
    ws_free_view_handle(handle);
    if (handle->area != STG_AREA_NULL) stg_delete_area(handle->area);
    delete handle;
    return TBS_ST_OK;
}

extern "C" {

// The returned pointer is into the handle and is valid only as long as the handle.
const char *ws_get_pname(const ws_h_t *handle) { return handle != nullptr ? handle->root_pname : nullptr; }

tbs_uuid_t ws_get_view_uuid(const ws_h_t *handle) { return handle != nullptr ? handle->view_uuid : TBS_UUID_NULL; }

tbs_oid_t ws_get_ws_oid(const ws_h_t *handle) { return handle != nullptr ? handle->ws_oid : TBS_OID_NULL; }

struct view_handle *ws_get_view_handle(ws_h_t *handle, int take) {
    if (handle == nullptr) return nullptr;
    view_clnt_h_t *view = handle->view_h;
    // With take set the caller owns the view handle and must free it; the handle then opens a new
    // one on its next need.
    if (take != 0) handle->view_h = nullptr;
    return view;
}

tbs_status_t ws_ensure_view_handle(ws_h_t *handle) {
    // Callers must pass a non-null handle; a handle that already holds a view is left unchecked.
    if (handle->view_h != nullptr) return TBS_ST_OK;
    if (const tbs_status_t status = ws_open_view(&handle->view_uuid, &handle->view_h); status != TBS_ST_OK) {
        return status;
    }
    // A newly opened view must pass the web-view check, and that query also caches the web-view
    // property.
    return ws_check_web_view_constraint(handle, 0);
}

tbs_status_t ws_get_uses_slinks(ws_h_t *handle, int *uses_slinks) {
    ws_internal::trace_called(kTag, "ws_get_uses_slinks");
    return cached_property(handle, VIEW_PROP_WS_USES_SLINKS, "view_getprop(VIEW_PROP_WS_USES_SLINKS)",
                           handle->uses_slinks_known, handle->uses_slinks, uses_slinks);
}

tbs_status_t ws_get_hijacked_mode(ws_h_t *handle, int *mode) {
    ws_internal::trace_called(kTag, "ws_get_hijacked_mode");
    return cached_property(handle, VIEW_PROP_WS_HIJACKED_MODE, "view_getprop(VIEW_PROP_WS_HIJACKED_MODE)",
                           handle->hijacked_mode_known, handle->hijacked_mode, mode);
}

tbs_status_t ws_get_text_mode_int(ws_h_t *handle, int *text_mode) {
    // Cached like cached_property but through view_get_text_mode, so a failed query is asked again
    // on the next call.
    if (handle->text_mode_known == 0) {
        if (const tbs_status_t status = ws_ensure_view_handle(handle); status != TBS_ST_OK) return status;
        tbs_text_mode_t mode{};
        if (const tbs_status_t status = view_get_text_mode(handle->view_h, &mode); status != TBS_ST_OK) {
            return query_failed("view_get_text_mode", status);
        }
        handle->text_mode = static_cast<int>(mode);
        handle->text_mode_known = 1;
    }
    *text_mode = handle->text_mode;
    return TBS_ST_OK;
}

tbs_status_t ws_get_text_mode(ws_h_t *handle, int *text_mode) {
    ws_internal::trace_called(kTag, "ws_get_text_mode");
    return ws_get_text_mode_int(handle, text_mode);
}

tbs_status_t ws_get_is_automatic_view(ws_h_t *handle, int *automatic) {
    ws_internal::trace_called(kTag, "ws_get_is_automatic_view");
    if (handle == nullptr || automatic == nullptr) return TBS_ST_FAILED;
    if (handle->automatic_known == 0) {
        // An unreachable view or a failed query leaves the answer as it was.
        if (ws_ensure_view_handle(handle) != TBS_ST_OK) return TBS_ST_OK;
        int value = 0;
        if (view_ws_is_automatic_view(handle->view_h, &value) != TBS_ST_OK) return TBS_ST_OK;
        handle->automatic = value != 0 ? 1 : 0;
        handle->automatic_known = 1;
    }
    *automatic = handle->automatic;
    return TBS_ST_OK;
}

tbs_status_t ws_get_is_web_view_int(ws_h_t *handle, int *web_view, int open_view) {
    if (handle->web_view_known == 0) {
        *web_view = 0;
        // Without a view and with open_view 0 the call reports not a web view and caches nothing,
        // so a later call with a view still asks.
        if (handle->view_h == nullptr) {
            if (open_view == 0) return TBS_ST_OK;
            if (const tbs_status_t status = ws_ensure_view_handle(handle); status != TBS_ST_OK) return status;
        }
    }
    // Opening the view may have answered already.
    if (handle->web_view_known == 0) {
        u_int value = 0;
        if (const tbs_status_t status = view_getprop(handle->view_h, VIEW_PROP_WEBVIEW, &value); status != TBS_ST_OK) {
            return query_failed("view_get_prop(VIEW_PROP_WEBVIEW)", status);
        }
        handle->web_view = value != 0 ? 1 : 0;
        handle->web_view_known = 1;
    }
    *web_view = handle->web_view;
    return TBS_ST_OK;
}

tbs_status_t ws_get_is_web_view(ws_h_t *handle, int *web_view) {
    ws_internal::trace_called(kTag, "ws_get_is_web_view");
    return ws_get_is_web_view_int(handle, web_view, 1);
}

tbs_status_t ws_check_web_view_constraint(ws_h_t *handle, int flag) {
    int web_view = 0;
    if (const tbs_status_t status = ws_get_is_web_view_int(handle, &web_view, flag); status != TBS_ST_OK) {
        return status;
    }
    // A non-web view, or any view when ks_web_gui is non-zero, passes without a message.
    if (web_view == 0 || ks_web_gui() != 0) return TBS_ST_OK;
    // When ks_force_gui is non-zero, a web view is refused outright instead of warned about.
    if (ks_force_gui() != 0) {
        imsg_print(IMSG_ERROR, view_catalog(), kMsgWebView);
        return TBS_ST_FAILED;
    }
    bool warn = false;
    {
        std::lock_guard lock(state().mutex);
        warn = !state().web_warned;
        state().web_warned = true;
    }
    if (warn) imsg_print(IMSG_WARNING, view_catalog(), kMsgWebView);
    return TBS_ST_OK;
}

tbs_status_t ws_set_load_preferences(ws_h_t *handle, uint32_t bits, int add) {
    ws_internal::trace_called(kTag, "ws_set_load_preferences");
    // bits 0 clears every preference whatever add says; otherwise add sets the bits or clears
    // them, so with prefs 0b0101 and bits 0b0100, add 1 keeps 0b0101 and add 0 gives 0b0001.
    if (bits == 0) {
        handle->load_prefs = 0;
    } else if (add != 0) {
        handle->load_prefs |= bits;
    } else {
        handle->load_prefs &= ~bits;
    }
    // The preferences are printed at trace level 2 or when the preference for dumping information
    // is itself set.
    if (imsg_should_trace(kTag, 2) || (handle->load_prefs & WS_LOAD_PREF_DUMP_INFO) != 0) ws_print_prefs(handle);
    return TBS_ST_OK;
}

uint32_t ws_get_load_preferences(const ws_h_t *handle) { return handle != nullptr ? handle->load_prefs : 0; }

void ws_print_prefs(ws_h_t *handle) {
    if (handle->load_prefs == 0) {
        imsg_print_shared(IMSG_TRACE, kTag, nullptr, IMSG_LITERAL, "default ws preferences set.\n");
        return;
    }
    imsg_print_shared(IMSG_TRACE, kTag, nullptr, IMSG_LITERAL, "ws prefs: %s\n",
                      ws_flags_to_str(handle->load_prefs, ws_load_pref_names, WS_LOAD_PREF_NAME_COUNT));
}

ws_load_observer_t *ws_set_load_observer(ws_h_t *handle, ws_load_observer_t *observer) {
    // The previous observer is handed back so a caller can put it back later.
    ws_load_observer_t *previous = handle->observer;
    handle->observer = observer;
    return previous;
}

tbs_status_t ws_set_load_logfile(ws_h_t *handle, const char *pname) {
    // A null pathname turns the log file off by emptying the name.
    if (pname == nullptr) {
        handle->log_pname[0] = '\0';
        return TBS_ST_OK;
    }
    // A pathname that does not fit is refused and the old name is kept.
    if (std::strlen(pname) >= sizeof handle->log_pname) return TBS_ST_NAME_TOO_LONG;
    std::memcpy(handle->log_pname, pname, std::strlen(pname) + 1);
    return TBS_ST_OK;
}

tbs_status_t ws_init_fhandle(const char *root, char *buffer, const char *rel_pname) {
    if (ws_concat_pname_sz(buffer, kPnameSize, root, rel_pname) != 0) return ws_internal::too_long(kTag, __FILE__, __LINE__);
    return TBS_ST_OK;
}

tbs_status_t ws_get_vob(const tbs_uuid_t *replica_uuid, int silent, vob_vob_h_t *vobh) {
    // With silent non-zero, the failure is only returned and no message is printed here.
    const tbs_status_t status = vob_ob_register_replica(replica_uuid, nullptr, nullptr, nullptr, silent, vobh);
    if (status != TBS_ST_OK && silent == 0) {
        char text[TBS_ID_STR_SIZE];
        imsg_print(IMSG_ERROR, view_catalog(), kMsgCantConnectVob, tbs_uuid_to_str(replica_uuid, text),
                   tbs_strerror(status));
    }
    return status;
}

}  // extern "C"
