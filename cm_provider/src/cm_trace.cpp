// The trace facility: process-wide settings, one descriptor kept open for the process.
#include "jiralinkprov/cm_trace.h"

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <string_view>
#include <vector>

#include "kssvclib/date.h"
#include "kssvclib/strutl.h"
#include "ntcompatlib/unix_nt.h"
#include "tbssvclib/tbs_product.h"

namespace {

constexpr std::size_t kMaxSettingText = 1023;
// Append mode puts every line at the current end of the file; cm_trace_write pairs these flags
// with mode 0600.
constexpr int kLogOpenFlags = UNIX_NT_O_WRONLY | UNIX_NT_O_APPEND | UNIX_NT_O_CREAT;  // 0x109

// Process-wide state: cm_trace_open_log fills user, process_id and log_path, cm_trace_set_filter
// fills level and the subsystem fields, and log_fd stays -1 until the first write opens log_path.
struct TraceSettings {
    std::string user;
    std::string log_path;
    int process_id = 0;
    int level = 0;
    std::string subsystem_text;
    std::vector<std::string> subsystems;
    bool enabled = false;
    int log_fd = -1;
};

TraceSettings &settings() {
    static TraceSettings trace_settings;
    return trace_settings;
}

// The local time of the clock written with format.
std::string local_time_text(const char *format) {
    struct tm local {};
    date_get_localtime(unix_nt_time(nullptr), &local);
    char text[64];
    const std::size_t length = std::strftime(text, sizeof text, format, &local);
    return std::string(text, length);
}

// A user name that can stand as one directory and file-name component.
bool is_plain_name(std::string_view user) {
    // Rejects "." and ".." and any slash or backslash so the name stays a single component below
    // the log directory; an empty name passes and means no per-user directory.
    return user.size() <= kMaxSettingText && user != "." && user != ".." &&
           user.find_first_of("\\/") == std::string_view::npos;
}

// Makes the directory path (the system's form) and its missing parents, these with 0777 less
// the umask. A private directory is made 0700 and must be a directory of this user: one that
// exists is brought back to 0700. True when the directory is usable afterwards.
bool make_directories(const std::string &path, bool is_private) {
    std::string host = path;
    strutl_xlate_pname_sep(host.data());
    // Starting the search at 1 skips a leading slash, so "/a/b/c" makes "/a" and "/a/b" before
    // "/a/b/c"; a parent that already exists (EEXIST) is accepted.
    for (std::size_t slash = host.find('/', 1); slash != std::string::npos; slash = host.find('/', slash + 1)) {
        const std::string parent = host.substr(0, slash);
        if (mkdir(parent.c_str(), 0777) != 0 && errno != EEXIST) {
            return false;
        }
    }
    if (mkdir(host.c_str(), is_private ? 0700 : 0777) != 0 && errno != EEXIST) {
        return false;
    }
    if (!is_private) {
        return unix_nt_access(path.c_str(), 0) == 0;
    }
    struct stat status {};
    // lstat, so a symbolic link standing in place of the directory fails the S_ISDIR test; a
    // directory owned by another user fails too.
    if (lstat(host.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != geteuid()) {
        return false;
    }
    // All of 07777 is compared, so set-id or sticky bits also lead to the chmod.
    return (status.st_mode & 07777) == 0700 || chmod(host.c_str(), 0700) == 0;
}

// The printf-style message, whatever its length.
std::string format_message(const char *format, va_list args) {
    // Starts at 2048 bytes. A negative result doubles the buffer up to 1 << 24 bytes and then
    // gives up with an empty message; a result that does not fit resizes to exactly length + 1, so
    // a 3000-character message is formatted twice, the second time into 3001 bytes.
    std::vector<char> buffer(2048);
    for (;;) {
        va_list copy;
        // vsnprintf consumes the list it is given and the loop may format again, so each attempt
        // works on a fresh copy.
        va_copy(copy, args);
        const int length = std::vsnprintf(buffer.data(), buffer.size(), format, copy);
        va_end(copy);
        if (length < 0) {
            if (buffer.size() >= (1u << 24)) {
                return {};
            }
            buffer.resize(buffer.size() * 2);
        } else if (static_cast<std::size_t>(length) >= buffer.size()) {
            buffer.resize(static_cast<std::size_t>(length) + 1);
        } else {
            return std::string(buffer.data(), static_cast<std::size_t>(length));
        }
    }
}

}  // namespace

void cm_trace_open_log(const char *user, int process_id) {
    TraceSettings &trace = settings();
    // Cleared first, so every early return leaves tracing without a log; the file itself is opened
    // lazily by cm_trace_write.
    trace.log_path.clear();
    const std::string_view user_name = user != nullptr ? user : "";
    if (!is_plain_name(user_name)) {
        return;
    }
    trace.user = user_name;
    trace.process_id = process_id;
    char directory[TBS_PRODUCT_PATH_MAX];
    if (tbs_product_log_dir(directory, "cm_trace") != 0) {
        return;
    }
    std::string path = directory;
    // The directory of one user's log holds that user's requests: only the user may enter it.
    if (!trace.user.empty()) {
        path += "\\" + trace.user;
    }
    if (!make_directories(path, !trace.user.empty())) {
        return;
    }
    std::string name = "cmtw_";
    if (!trace.user.empty()) {
        name += trace.user + "_";
    }
    // For user "u" and process 42 the name reads cmtw_u_dYYMMDD_tHHMMSS_p42.log, with the local
    // time of the call.
    name += local_time_text("d%y%m%d_t%H%M%S") + "_p" + std::to_string(process_id) + ".log";
    trace.log_path = path + "\\" + name;
}

void cm_trace_set_filter(const char *subsystems, int level) {
    TraceSettings &trace = settings();
    trace.level = level;
    // Null counts as empty; the text is cut to 1023 characters before it is split.
    trace.subsystem_text = std::string(subsystems != nullptr ? subsystems : "").substr(0, kMaxSettingText);
    trace.enabled = level > 0 && !trace.subsystem_text.empty();
    trace.subsystems.clear();
    std::string_view rest = trace.subsystem_text;
    // Split on ':' with empty pieces dropped: "CMOSLC::REST:" gives CMOSLC and REST.
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::string_view piece = rest.substr(0, colon);
        if (!piece.empty()) {
            trace.subsystems.emplace_back(piece);
        }
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
}

void cm_trace_write(const std::string &line) {
    TraceSettings &trace = settings();
    // A failed open leaves log_fd negative, so the next write tries again; once open, the
    // descriptor is kept until cm_trace_reset.
    if (trace.log_fd < 0) {
        if (trace.log_path.empty()) {
            return;
        }
        trace.log_fd = unix_nt_open(trace.log_path.c_str(), kLogOpenFlags, 0600);
        if (trace.log_fd < 0) {
            return;
        }
    }
    // One write per line; a short or failed write only loses the line.
    const ssize_t written = ::write(trace.log_fd, line.data(), line.size());
    (void)written;
}

std::string cm_trace_log_path() { return settings().log_path; }

void cm_trace_reset() {
    TraceSettings &trace = settings();
    if (trace.log_fd >= 0) {
        unix_nt_close(trace.log_fd);
    }
    // Restores every default, log_path included, so nothing is written until cm_trace_open_log
    // runs again.
    trace = TraceSettings();
}

CM_Trace::CM_Trace(const char *subsystem, const char *class_name, const char *function)
    : subsystem_(subsystem), class_name_(class_name), function_(function) {
    // Level 3 is the entry and exit level: a filter level of 3 or more on this subsystem logs both
    // lines.
    if (is_enabled(3)) {
        write("Entering");
    }
}

CM_Trace::~CM_Trace() {
    if (function_ != nullptr && is_enabled(3)) {
        write("Exiting");
    }
}

bool CM_Trace::is_enabled(int level) const {
    const TraceSettings &trace = settings();
    // A line passes when the filter level is at least level and subsystem_ is one of the listed
    // names, compared case-sensitively; with filter level 4, print(5) is dropped while print(4)
    // and the level-3 entry and exit lines pass.
    if (subsystem_ == nullptr || trace.level < level) {
        return false;
    }
    const std::string_view name = subsystem_;
    return std::find(trace.subsystems.begin(), trace.subsystems.end(), name) != trace.subsystems.end();
}

void CM_Trace::print(int level, const char *format, ...) const {
    // Checked before formatting, so a suppressed line costs no formatting.
    if (!is_enabled(level)) {
        return;
    }
    va_list args;
    va_start(args, format);
    const std::string message = format_message(format, args);
    va_end(args);
    write(message);
}

void CM_Trace::print_always(const char *format, ...) const {
    // Skips the level and subsystem checks, but write still needs a log path.
    va_list args;
    va_start(args, format);
    const std::string message = format_message(format, args);
    va_end(args);
    write(message);
}

void CM_Trace::write(const std::string &message) const {
    if (settings().log_path.empty()) {
        return;
    }
    struct timeval now {};
    date_get_timeval(&now);
    char time_text[96];
    // %.3d pads the milliseconds to three digits: 7 ms becomes "007".
    std::snprintf(time_text, sizeof time_text, "%s.%.3d", local_time_text("%b %d,%Y %H:%M:%S").c_str(),
                  static_cast<int>(now.tv_usec / 1000));
    const auto name = [](const char *text) { return text != nullptr ? text : ""; };
    // Line shape: time::TRACE::subsystem::class::function::message, with null names written as
    // empty fields.
    cm_trace_write(std::string(time_text) + "::TRACE::" + name(subsystem_) + "::" + name(class_name_) +
                   "::" + name(function_) + "::" + message + "\n");
}
