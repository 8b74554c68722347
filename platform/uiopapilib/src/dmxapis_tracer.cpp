// Trace file of the operations service.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "uiopapilib/dmx_api.h"

namespace {

std::mutex g_trace_mutex;
// Shared by every tracer and guarded by g_trace_mutex.
FILE *g_trace_file = nullptr;

// The open trace file, or null when tracing is off. Called with the mutex held.
FILE *trace_file() {
    // The variable is read only while no file is open. An unset or empty directory leaves the file
    // closed, and the next write tries again. Once the file is open, changing the variable has no
    // effect until close_file.
    if (g_trace_file == nullptr) {
        const char *directory = std::getenv("HVANE_DMXBRIDGE_TRACE_DIR");
        if (directory != nullptr && *directory != '\0') {
            g_trace_file = std::fopen((std::string(directory) + "/opsvcd_trace.txt").c_str(), "a");
        }
    }
    return g_trace_file;
}

}  // namespace

// Only the three pointers are stored, so the strings they point to must outlive the tracer.
DMXAPIS_Tracer::DMXAPIS_Tracer(const char *component, const char *module, const char *function)
    : component_(component), module_(module), function_(function) {}

void DMXAPIS_Tracer::writeTrace(const char *format, ...) {
    std::lock_guard lock(g_trace_mutex);
    FILE *file = trace_file();
    if (file == nullptr) {
        return;
    }
    std::fprintf(file, "%s::%s::%s::", component_, module_, function_);
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(file, format, arguments);
    va_end(arguments);
    std::fputc('\n', file);
    // Each line is flushed, so readers see it without the file being closed first.
    std::fflush(file);
}

void DMXAPIS_Tracer::close_file() {
    std::lock_guard lock(g_trace_mutex);
    if (g_trace_file != nullptr) {
        std::fclose(g_trace_file);
        g_trace_file = nullptr;
    }
}
