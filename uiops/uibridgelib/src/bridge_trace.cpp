// The bridge's trace log: "<dir>/dmxbridge_log_dHHMMSS.txt", first call of a process only.
#include <sys/time.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "bridge_internal.h"
#include "kssvclib/clock.h"

namespace uibridge {

namespace {

// Longest log pathname.
constexpr size_t kMaxLogPath = 255;

// Process-wide, without locks: callers make one call at a time.
bool g_first_use = true;
// g_enabled means the environment variable was found; g_open means the file was actually opened.
// Tracing needs both.
std::string g_directory;
FILE *g_log = nullptr;
bool g_enabled = false;
bool g_open = false;

// Runs only for the first scope of the process. The name uses the UTC time of day: 13:05:09 gives
// "/dmxbridge_log_d130509.txt". A pathname over 255 characters, or a failed fopen, leaves tracing
// off. Append mode lets runs in the same second share one file.
void bridge_trace_open() {
    if (!g_first_use || g_open) {
        return;
    }
    struct timeval now {};
    ks_clock_now(&now);
    const time_t seconds = now.tv_sec;
    struct tm utc {};
    gmtime_r(&seconds, &utc);
    char leaf[64];
    std::snprintf(leaf, sizeof leaf, "/dmxbridge_log_d%02d%02d%02d.txt", utc.tm_hour, utc.tm_min, utc.tm_sec);
    const std::string path = g_directory + leaf;
    g_log = path.size() <= kMaxLogPath ? std::fopen(path.c_str(), "a") : nullptr;
    g_open = g_log != nullptr;
    g_enabled = g_open;
}

bool tracing() { return g_enabled && g_open; }

}  // namespace

BridgeTracer::BridgeTracer(const char *component, const char *module, const char *function)
    : component_(component), module_(module), function_(function) {
    // g_first_use is cleared even when the variable is unset, so setting it later in the process
    // has no effect.
    if (g_first_use) {
        if (const char *directory = std::getenv("HVANE_DMXBRIDGE_TRACE_DIR"); directory != nullptr) {
            g_directory = directory;
            g_enabled = true;
            bridge_trace_open();
        }
        g_first_use = false;
    }
    if (tracing()) {
        std::fprintf(g_log, "%s::%s::%s::Entering\n", component_, module_, function_);
    }
}

BridgeTracer::~BridgeTracer() {
    if (tracing()) {
        std::fprintf(g_log, "%s::%s::%s::Exiting\n", component_, module_, function_);
    }
}

// Only these message lines are flushed; the "Entering" and "Exiting" lines are left in the stdio
// buffer.
void BridgeTracer::printf(const char *format, ...) {
    if (!tracing()) {
        return;
    }
    std::fprintf(g_log, "%s::%s::%s::", component_, module_, function_);
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(g_log, format, arguments);
    va_end(arguments);
    std::fputc('\n', g_log);
    std::fflush(g_log);
}

// g_first_use stays false, so bridge_trace_open never reopens the log after this.
void bridge_trace_close() {
    if (g_log != nullptr) {
        std::fclose(g_log);
        g_log = nullptr;
    }
    g_enabled = false;
    g_open = false;
}

}  // namespace uibridge
