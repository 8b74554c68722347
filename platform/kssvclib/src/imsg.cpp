/*
 * Formats messages from numbered catalogs or from literal format strings, then routes each
 * finished line by its kind. Warnings and errors get an application-name prefix, and an optional
 * tag follows it. Emphasis marks are removed before emit writes the line to the open log file, if
 * any, and then to the kind's receiver or to imsg_default_output. Routing, the application name,
 * the prefix switch and the log file share one OutputState changed under its mutex; the
 * status-text callback is kept apart in an atomic. The buffer variants format the same way but
 * only measure or fill the caller's buffer.
 */
#include "kssvclib/imsg.h"
#include "kssvclib/imsg_log.h"
#include "kssvclib/imsg_prompt.h"
#include "kssvclib/imsg_type.h"

#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>

#include "imsg_internal.h"

namespace {

// The position of each text is the KS_RT_MSG_* index that selects it through catalog_text, so
// reordering them changes which text every index prints.
const char *const kRuntimeTexts[] = {
    "Internal error: %s called with storage area 0.\n",
    "Internal error: cleanup frame of depth %d released while the innermost open frame has depth %d.\n",
    "Internal error: message %d is not in the catalog of %s/%s.\n",
    "Assertion failed: %s, file %s, line %d.\n",
    "Internal error: panic at %s, line %d.\n",
    "Internal error: %s called while interrupts are not inhibited.\n",
    "Timer callback ended by status %d: %s\n",
    "Timer callback ended by an exception: %s\n",
    "Unable to open log file \"%s\": %s\n",
    "Internal error: %s called by a thread that does not hold the critical section.\n",
    "Internal error: %s called with a null frame.\n",
};
// One number per text; the assertion keeps the two arrays the same length.
const unsigned short kRuntimeNumbers[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
static_assert(std::size(kRuntimeTexts) == std::size(kRuntimeNumbers));

// The count is derived from the array, so catalog_text accepts exactly the indexes 0 to 10.
const imsg_msg_table_t kRuntimeTable = {
    "kssvclib", "runtime", 0, static_cast<unsigned short>(std::size(kRuntimeTexts)), kRuntimeTexts,
    kRuntimeNumbers,
};

// A redirect of imsg_redirect_output: the receivers its trampolines forward to. Kept for the
// life of the process because saved tables may still name it as their context.
struct OutputPair {
    imsg_out_proc_t out_proc;
    void *out_ctx;
    imsg_out_proc_t err_proc;
    void *err_ctx;
};

// Shared routing state; its fields are changed only while mutex is held.
struct OutputState {
    std::mutex mutex;
    // One receiver per message kind; a null entry sends that kind to imsg_default_output.
    std::array<imsg_out_proc_t, IMSG_KIND_COUNT> procs{};
    // A single context passed to whichever receiver is called, whatever its kind.
    void *ctx = nullptr;
    // A deque, because appending leaves earlier elements in place, so a context pointer handed out
    // by an older redirect stays valid.
    std::deque<OutputPair> pairs;
    std::string app_name;
    // Tells an explicitly set name apart from the default taken from the program's invocation
    // name.
    bool app_name_set = false;
    bool suppress_prefix = false;
    // Every emitted line is also written here and flushed at once.
    FILE *log_file = nullptr;
};

// Never destroyed: messages may be printed from other libraries' static destructors.
OutputState &output_state() {
    static OutputState *state = new OutputState;
    return *state;
}

// Atomic, so imsg_strerror reads it without taking the output mutex.
std::atomic<imsg_status_text_proc_t> g_status_text_proc{nullptr};

bool is_error_kind(int kind) { return kind == IMSG_WARNING || kind == IMSG_ERROR; }
bool is_trace_kind(int kind) { return kind == IMSG_TRACE || kind == IMSG_TRACE_CONTINUATION; }

// ctx is the OutputPair that imsg_redirect_output installed as the shared context.
void out_trampoline(void *ctx, const char *text) {
    const auto *pair = static_cast<const OutputPair *>(ctx);
    pair->out_proc(pair->out_ctx, text);
}

void err_trampoline(void *ctx, const char *text) {
    const auto *pair = static_cast<const OutputPair *>(ctx);
    pair->err_proc(pair->err_ctx, text);
}

// Removes the emphasis marks 0x01 0x01 "1B" and 0x01 0x01 "0B".
std::string strip_emphasis(std::string_view text) {
    std::string plain;
    plain.reserve(text.size());
    // A mark is skipped only when all four characters are present. For example, 'a', two 0x01
    // bytes, '1', 'B', 'b' becomes "ab", while a mark cut short at the end of the text is kept as
    // it is.
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\x01' && i + 3 < text.size() && text[i + 1] == '\x01' &&
            (text[i + 2] == '1' || text[i + 2] == '0') && text[i + 3] == 'B') {
            i += 3;
            continue;
        }
        plain += text[i];
    }
    return plain;
}

std::string vformat(const char *format, va_list args) {
    va_list copy;
    // The first attempt works on a copy, because the second vsnprintf needs args unread when the
    // text does not fit.
    va_copy(copy, args);
    char small[256];
    // The return value is the full length whatever the buffer size, which decides whether the
    // stack buffer was enough.
    const int length = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    // A formatting error yields an empty text rather than a partial one.
    if (length < 0) {
        return {};
    }
    if (static_cast<size_t>(length) < sizeof small) {
        return std::string(small, static_cast<size_t>(length));
    }
    // Example: a 300-character line does not fit the 256 bytes, so a 300-character string is made
    // and filled by a second pass given 301 bytes, the extra one for the terminator.
    std::string text(static_cast<size_t>(length), '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, args);
    return text;
}

// The format at index, or null when the catalog has no such text.
const char *catalog_text(const imsg_msg_table_t *catalog, int index) {
    // Any of these makes the message unknown, which print_formatted reports as
    // KS_RT_MSG_NO_SUCH_MESSAGE.
    if (catalog == nullptr || index < 0 || index >= catalog->count || catalog->texts == nullptr) {
        return nullptr;
    }
    return catalog->texts[index];
}

// glibc's short invocation name, the last path part of the program's name.
std::string default_app_name() { return program_invocation_short_name; }

// Hands a finished line to its receiver and to the log file.
void emit(int kind, const std::string &line) {
    OutputState &state = output_state();
    imsg_out_proc_t proc = nullptr;
    void *ctx = nullptr;
    {
        std::lock_guard lock(state.mutex);
        proc = state.procs[static_cast<size_t>(kind)];
        ctx = state.ctx;
        // The log copy is written while the lock is held, so lines from different threads do not
        // mix inside the file.
        if (state.log_file != nullptr) {
            std::fputs(line.c_str(), state.log_file);
            std::fflush(state.log_file);
        }
    }
    // The receiver is called after the lock is released, so a receiver that prints through these
    // functions again does not try to lock the mutex a second time.
    if (proc != nullptr) {
        proc(ctx, line.c_str());
    } else {
        imsg_default_output(kind, line.c_str());
    }
}

// Only warnings and errors get a prefix, e.g. "sync: Warning: " when the application name is sync;
// other kinds and a suppressed prefix give an empty text.
std::string prefix_of(int kind) {
    if (!is_error_kind(kind)) {
        return {};
    }
    OutputState &state = output_state();
    std::lock_guard lock(state.mutex);
    if (state.suppress_prefix) {
        return {};
    }
    const std::string app = state.app_name_set ? state.app_name : default_app_name();
    return app + (kind == IMSG_WARNING ? ": Warning: " : ": Error: ");
}

void print_formatted(int kind, const char *tag, const imsg_msg_table_t *catalog, int index, va_list args) {
    // Any kind outside the table is printed as a plain message rather than indexing past procs.
    if (kind < 0 || kind >= IMSG_KIND_COUNT) {
        kind = IMSG_PLAIN;
    }
    // For IMSG_LITERAL the first variable argument is the format itself and the rest feed it.
    const char *format = index == IMSG_LITERAL ? va_arg(args, const char *) : catalog_text(catalog, index);
    if (format == nullptr) {
        // Never handed to the formatter: an index outside the catalog, a slot without a text or a
        // null literal.
        imsg_print(IMSG_ERROR, &kRuntimeTable, KS_RT_MSG_NO_SUCH_MESSAGE, index,
                   catalog != nullptr && catalog->library != nullptr ? catalog->library : "?",
                   catalog != nullptr && catalog->module != nullptr ? catalog->module : "?");
        return;
    }
    // The line is built as prefix, then "tag: " when a tag is given, then the formatted text with
    // emphasis removed.
    std::string line = prefix_of(kind);
    if (tag != nullptr) {
        line += tag;
        line += ": ";
    }
    line += strip_emphasis(vformat(format, args));
    emit(kind, line);
}

// Formats into buffer bounded by size (unbounded when bounded is false).
int format_into(char *buffer, size_t size, bool bounded, const imsg_msg_table_t *catalog, int index,
                va_list args) {
    // Returns the formatted length as the C formatters do, or -1 for an unknown message after
    // emptying the buffer when it has room for a terminator.
    const char *format = index == IMSG_LITERAL ? va_arg(args, const char *) : catalog_text(catalog, index);
    if (format == nullptr) {
        if (buffer != nullptr && (!bounded || size > 0)) {
            buffer[0] = '\0';
        }
        return -1;
    }
    // Unbounded: the caller must provide room for the whole text.
    if (!bounded) {
        return std::vsprintf(buffer, format, args);
    }
    // With no buffer, size 0 makes vsnprintf only measure the text.
    if (buffer == nullptr) {
        size = 0;
    }
    return std::vsnprintf(buffer, size, format, args);
}

// Per thread, so a text returned by imsg_strerror is overwritten only by the next call on the same
// thread.
thread_local char t_error_text[160];

}  // namespace

const imsg_msg_table_t *ks_runtime_msg_table(void) { return &kRuntimeTable; }

void imsg_flush_all(void) {
    std::fflush(stdout);
    std::fflush(stderr);
    OutputState &state = output_state();
    std::lock_guard lock(state.mutex);
    if (state.log_file != nullptr) {
        std::fflush(state.log_file);
    }
}

extern "C" void imsg_vprint(int kind, const imsg_msg_table_t *catalog, int index, va_list args) {
    print_formatted(kind, nullptr, catalog, index, args);
}

extern "C" void imsg_print(int kind, const imsg_msg_table_t *catalog, int index, ...) {
    va_list args;
    va_start(args, index);
    print_formatted(kind, nullptr, catalog, index, args);
    va_end(args);
}

// Same as imsg_print, with the tag placed after the prefix and before the message text.
extern "C" void imsg_print_shared(int kind, const char *tag, const imsg_msg_table_t *catalog, int index, ...) {
    va_list args;
    va_start(args, index);
    print_formatted(kind, tag, catalog, index, args);
    va_end(args);
}

// Unbounded counterpart of imsg_vsnprintf; the buffer must hold the whole message.
extern "C" int imsg_vsprintf(char *buffer, const imsg_msg_table_t *catalog, int index, va_list args) {
    return format_into(buffer, 0, false, catalog, index, args);
}

extern "C" int imsg_vsnprintf(char *buffer, size_t size, const imsg_msg_table_t *catalog, int index,
                              va_list args) {
    return format_into(buffer, size, true, catalog, index, args);
}

extern "C" int imsg_sprintf(char *buffer, const imsg_msg_table_t *catalog, int index, ...) {
    va_list args;
    va_start(args, index);
    const int length = format_into(buffer, 0, false, catalog, index, args);
    va_end(args);
    return length;
}

extern "C" int imsg_snprintf(char *buffer, size_t size, const imsg_msg_table_t *catalog, int index, ...) {
    va_list args;
    va_start(args, index);
    const int length = format_into(buffer, size, true, catalog, index, args);
    va_end(args);
    return length;
}

extern "C" const char *imsg_strerror(int error) {
    // Codes below 1000 are errno values; higher ones are library statuses named by the installed
    // text callback, or shown as "Status 1234" when it gives no text.
    if (error < 1000) {
        // The GNU form may return a static text instead of filling the buffer.
        const char *text = strerror_r(error, t_error_text, sizeof t_error_text);
        return text != nullptr ? text : "Unknown error";
    }
    // Loaded once, so a concurrent change of callback cannot swap it between the test and the
    // call.
    if (const imsg_status_text_proc_t proc = g_status_text_proc.load(); proc != nullptr) {
        if (const char *text = proc(error); text != nullptr) {
            return text;
        }
    }
    std::snprintf(t_error_text, sizeof t_error_text, "Status %d", error);
    return t_error_text;
}

extern "C" void imsg_set_status_text_proc(imsg_status_text_proc_t proc) { g_status_text_proc.store(proc); }

// Strips emphasis and writes straight to the stream, without a prefix, receivers or the log file.
extern "C" void imsg_fputs(FILE *stream, const char *text) {
    if (stream == nullptr || text == nullptr) {
        return;
    }
    std::fputs(strip_emphasis(text).c_str(), stream);
}

// A null name reverts to the program's invocation name.
extern "C" void imsg_set_app_name(const char *name) {
    OutputState &state = output_state();
    std::lock_guard lock(state.mutex);
    state.app_name_set = name != nullptr;
    state.app_name = name != nullptr ? name : "";
}

// Non-zero removes the application-name prefix from warnings and errors.
extern "C" void imsg_suppress_prefix(int on) {
    OutputState &state = output_state();
    std::lock_guard lock(state.mutex);
    state.suppress_prefix = on != 0;
}

namespace {

// The message log from now on; one open before is closed.
void set_log_file(FILE *file) {
    OutputState &state = output_state();
    std::lock_guard lock(state.mutex);
    // Only one log file is open at a time; the old one is closed while holding the same lock emit
    // writes under.
    if (state.log_file != nullptr) {
        std::fclose(state.log_file);
    }
    state.log_file = file;
}

}  // namespace

extern "C" void imsg_start_log_file(const char *path) {
    // Opened for appending, so earlier log contents are kept; on failure a warning is printed and
    // any log already open stays in use.
    FILE *file = path != nullptr ? std::fopen(path, "a") : nullptr;
    if (file == nullptr) {
        // A null path has no errno of its own, so it is reported as EINVAL.
        const int error = path != nullptr ? errno : EINVAL;
        imsg_print(IMSG_WARNING, &kRuntimeTable, KS_RT_MSG_CANT_OPEN_LOG, path != nullptr ? path : "",
                   imsg_strerror(error));
        return;
    }
    set_log_file(file);
}

extern "C" void imsg_start_log_fd(int fd) {
    // Ownership of a non-negative fd passes here in every case: it is closed when fdopen fails and
    // otherwise closed with the stream.
    FILE *file = fd >= 0 ? fdopen(fd, "a") : nullptr;
    if (file == nullptr) {
        if (fd >= 0) close(fd);
        return;
    }
    set_log_file(file);
}

extern "C" void imsg_end_log_file(void) {
    OutputState &state = output_state();
    std::lock_guard lock(state.mutex);
    if (state.log_file != nullptr) {
        std::fclose(state.log_file);
        state.log_file = nullptr;
    }
}

// Trace kinds go to the trace writer, warnings and errors to stderr, and all others to stdout.
extern "C" void imsg_default_output(int kind, const char *text) {
    if (is_trace_kind(kind)) {
        imsg_trace_write(text);
    } else if (is_error_kind(kind)) {
        // Keep the order of plain lines already printed and this one.
        std::fflush(stdout);
        std::fputs(text, stderr);
    } else {
        std::fputs(text, stdout);
    }
}

// Copies at most count and at most IMSG_KIND_COUNT receivers, plus the shared context, so a caller
// can save the routing and later restore it with imsg_set_redirect_procs.
extern "C" void imsg_get_redirect_procs(int count, imsg_out_proc_t *procs, void **ctx) {
    OutputState &state = output_state();
    std::lock_guard lock(state.mutex);
    for (int kind = 0; procs != nullptr && kind < count && kind < IMSG_KIND_COUNT; ++kind) {
        procs[kind] = state.procs[static_cast<size_t>(kind)];
    }
    if (ctx != nullptr) {
        *ctx = state.ctx;
    }
}

extern "C" void imsg_set_redirect_procs(int count, const imsg_out_proc_t *procs, void *ctx) {
    OutputState &state = output_state();
    std::lock_guard lock(state.mutex);
    for (int kind = 0; kind < IMSG_KIND_COUNT; ++kind) {
        // Kinds at or beyond count, or every kind when procs is null, are set to null and so go to
        // the default output.
        state.procs[static_cast<size_t>(kind)] = procs != nullptr && kind < count ? procs[kind] : nullptr;
    }
    state.ctx = ctx;
}

extern "C" void imsg_redirect_output(imsg_out_proc_t out_proc, void *out_ctx, imsg_out_proc_t err_proc,
                                     void *err_ctx) {
    OutputState &state = output_state();
    std::lock_guard lock(state.mutex);
    state.pairs.push_back({out_proc, out_ctx, err_proc, err_ctx});
    // Every kind is cleared first, so trace kinds and any kind not listed below go to
    // imsg_default_output.
    state.procs = {};
    for (const int kind : {IMSG_PLAIN, IMSG_CONTINUATION, IMSG_NOTE, IMSG_FOLLOW_ON}) {
        // A null out_proc leaves these kinds on the default output instead of calling a null
        // receiver through the trampoline.
        state.procs[static_cast<size_t>(kind)] = out_proc != nullptr ? out_trampoline : nullptr;
    }
    for (const int kind : {IMSG_WARNING, IMSG_ERROR}) {
        state.procs[static_cast<size_t>(kind)] = err_proc != nullptr ? err_trampoline : nullptr;
    }
    // back() is the pair just appended; its address stays fixed because push_back on a deque never
    // moves existing elements.
    state.ctx = &state.pairs.back();
}

void imsg_emit_unprefixed(int kind, const char *text) {
    // Out-of-range kinds become plain, as in print_formatted.
    if (kind < 0 || kind >= IMSG_KIND_COUNT) {
        kind = IMSG_PLAIN;
    }
    // A null text is emitted as an empty text.
    emit(kind, strip_emphasis(text != nullptr ? text : ""));
}

extern "C" int imsg_snprintf_type(int kind, char *buffer, size_t size, const imsg_msg_table_t *catalog, int index,
                                  ...) {
    // Fills buffer like snprintf with the prefixed message but keeps emphasis marks; a null buffer
    // is only measured.
    if (buffer == nullptr) {
        size = 0;
    }
    va_list args;
    va_start(args, index);
    const char *format = index == IMSG_LITERAL ? va_arg(args, const char *) : catalog_text(catalog, index);
    if (format == nullptr) {
        va_end(args);
        if (size > 0) {
            buffer[0] = '\0';
        }
        return -1;
    }
    const std::string line = prefix_of(kind) + vformat(format, args);
    va_end(args);
    if (size > 0) {
        // Example: a 20-character line with size 8 copies 7 characters and the terminator, and 20
        // is returned.
        const size_t kept = std::min(line.size(), size - 1);
        std::memcpy(buffer, line.data(), kept);
        buffer[kept] = '\0';
    }
    return static_cast<int>(line.size());
}
