// Text input layer: a stack of input files, pushback, positions and include files.
#include "cm/mf_io.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "hv_catalogs.h"
#include "kssvclib/fileutl.h"
#include "kssvclib/pfm.h"
#include "kssvclib/stg.h"
#include "mf_io_int.h"
#include "ntcompatlib/unix_nt.h"
#include "tbssvclib/tbs_msg.h"

// Set by init to 1 when the locale's MB_CUR_MAX exceeds 1, else 0.
int mf_io_mb_is_allowed = 0;

namespace {

constexpr const char *kTag = "mf/mf_io";
// Size given to stg_create_area for the area that holds copies of file names.
constexpr size_t kAreaSize = 32000;
// Pushback buffers are allocated and grown in whole multiples of this size.
constexpr size_t kPushbackStep = 1024;
// Prefix for MF_IO_INCLUDE_MAKE and MF_IO_INCLUDE_MAKE_STD lookups and for "<name>" includes.
constexpr const char *kMakeIncludeDir = "/usr/include/make/";

// The catalog pairs kTexts[i] with number kNumbers[i]. The static_assert keeps both arrays the
// same length when a text is added.
constexpr const char *kTexts[] = {
    "No description files specified\n",
    "Can't open \"%s\" - too many files open\n",
    "New I/O buffer - %lu not large enough\n",
    "Processing description file \"%s\"\n",
    "Length of line exceeds internal limit\n",
    "Text of line was: %s",
    "'else' directive without prior 'if'\n",
    "'endif' directive without prior 'if'\n",
    "Conditionals nested too deeply. Maximum is %d\n",
    "Illegal include file syntax \"%s\"\n",
    "Include file pathname \"%s/%s\" too large for internal buffers\n",
    "Unable to open include file \"%s\": %s\n",
    "File \"%s\", line %d\n",
    "Invalid multibyte character: %s\n",
    "Invalid wide char: %c\n",
};
constexpr unsigned short kNumbers[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
static_assert(std::size(kTexts) == std::size(kNumbers));

constexpr imsg_msg_table_t kCatalog = {
    "cm_lib", kTag, HV_FACILITY_MF_IO, static_cast<unsigned short>(std::size(kTexts)), kTexts, kNumbers,
};

// Pushed-back bytes; the last one pushed is read first.
struct Pushback {
    // Holds count bytes, with the next byte to read at start[count-1]; capacity bytes are
    // allocated.
    char *start = nullptr;
    size_t count = 0;
    size_t capacity = 0;
};

// One entry per file still to be read. Files named later in a list have open false and no stream,
// and are opened when popped. A suspended includer has open and own_buffer set and keeps its
// stream, pushback and position until its include ends.
struct InputEntry {
    FILE *stream = nullptr;
    const char *name = nullptr; // in the input area
    Pushback pushback;          // kept while a nested file is read (own_buffer)
    // Saved copies of the live InputState values, restored by pop_entry.
    unsigned long bytes_read = 0;
    mf_io_position position{};
    bool own_buffer = false;
    bool open = false;
    bool end_newline_given = false;
    void *caller_word_1 = nullptr;
    void *caller_word_2 = nullptr;
};

// The live values of the current file (stream, name, pushback, position) are kept here, not in its
// stack entry. They are copied into the entry only when an include suspends the file. Entries are
// pushed in reverse so the next file is always at the back.
struct InputState {
    stg_area_t area = STG_AREA_NULL;
    std::vector<InputEntry> stack; // the current file's entry at the back
    FILE *stream = nullptr;
    const char *name = nullptr;
    unsigned long bytes_read = 0;
    Pushback pushback;
    bool end_newline_given = false;
    // Set once pop_entry empties the stack; mf_io_input then returns 0.
    bool exhausted = false;
    // True after mf_io_input returned the newline that ends a file.
    bool last_was_file_end = false;
    // Set by read errors, failed reopens and bad multibyte input; mf_io_input returns 0 while it
    // is set.
    bool faulty = false;
    // Raised on each open and lowered only when close_stream succeeds.
    int open_files = 0;
    mf_io_position position{};
    std::vector<std::string> include_dirs;
    void *caller_word_1 = nullptr;
    void *caller_word_2 = nullptr;
};

// The only input state. It is null before mf_io_init and after mf_io_term, and public calls check
// it.
InputState *g_input = nullptr;

mf_io_position fresh_position() {
    mf_io_position position{};
    position.lines[0] = 1;
    position.current = 0;
    position.previous = mf_io_position::kSlots - 1;
    return position;
}

// noexcept: a bad_alloc thrown while logging is swallowed here.
void log_no_memory(int line) noexcept {
    // The report needs memory of its own: with none left it is lost.
    try {
        tbs_log_int_error(kTag, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_NO_MEMORY, __FILE__, line, 0);
    } catch (const std::bad_alloc &) {
    }
}

// Prints the location line that precedes every fault in the text.
void print_location(int kind) {
    const mf_io_position &p = g_input->position;
    imsg_print(kind, &kCatalog, MF_IO_MSG_FILE_LINE, g_input->name != nullptr ? g_input->name : "",
               p.lines[p.current]);
}

void count_byte(int byte) {
    mf_io_position &p = g_input->position;
    p.columns[p.current] += 1;
    if (byte == '\n') {
        p.previous = p.current;
        p.current = (p.current + 1) % mf_io_position::kSlots;
        p.lines[p.current] = p.lines[p.previous] + 1;
        p.columns[p.current] = 0;
    }
}

// Undoes count_byte. Uncounting that '\n' steps back to the line-3 slot and lowers its column from
// 6 to 5. The column never goes below 0.
void uncount_byte(int byte) {
    mf_io_position &p = g_input->position;
    if (byte == '\n') {
        p.current = p.previous;
        p.previous = (p.previous + mf_io_position::kSlots - 1) % mf_io_position::kSlots;
    }
    p.columns[p.current] = std::max(0, p.columns[p.current] - 1);
    if (p.lines[p.current] < 0) {
        pfm_assert_fail("line >= 0", __FILE__, __LINE__);
    }
}

// Gives a new 1024-byte empty buffer; logs and returns false on failure.
bool allocate_pushback(Pushback &pushback) {
    pushback.start = static_cast<char *>(stg_malloc(kPushbackStep));
    if (pushback.start == nullptr) {
        log_no_memory(__LINE__);
        return false;
    }
    pushback.count = 0;
    pushback.capacity = kPushbackStep;
    return true;
}

// Resets the fields so the struct no longer refers to the freed block.
void free_pushback(Pushback &pushback) {
    stg_free(pushback.start);
    pushback = Pushback{};
}

// Makes room for more bytes in the current pushback buffer, growing in steps of 1024.
tbs_status_t reserve_pushback(size_t more) {
    Pushback &pushback = g_input->pushback;
    if (more <= pushback.capacity - pushback.count) {
        return TBS_ST_OK;
    }
    if (imsg_should_trace(kTag, 4)) {
        imsg_print(IMSG_TRACE, &kCatalog, MF_IO_MSG_NEW_BUFFER, static_cast<unsigned long>(pushback.capacity));
    }
    const size_t needed = pushback.count + more;
    if (needed < more) {
        log_no_memory(__LINE__);
        return TBS_ST_NO_MEMORY;
    }
    const size_t capacity = (needed + kPushbackStep - 1) / kPushbackStep * kPushbackStep;
    char *grown = static_cast<char *>(stg_malloc(capacity));
    if (grown == nullptr) {
        log_no_memory(__LINE__);
        return TBS_ST_NO_MEMORY;
    }
    if (pushback.count > 0) {
        std::memcpy(grown, pushback.start, pushback.count);
    }
    stg_free(pushback.start);
    pushback.start = grown;
    pushback.capacity = capacity;
    return TBS_ST_OK;
}

// Writes without a bounds check, so reserve_pushback must come first. Zero bytes are not uncounted
// because mf_io_input never counts them.
void push_byte(int byte) {
    Pushback &pushback = g_input->pushback;
    pushback.start[pushback.count++] = static_cast<char>(byte);
    if (byte != 0) {
        uncount_byte(byte);
    }
}

void close_stream(FILE *stream, const char *name, bool at_term) {
    if (stream == nullptr) {
        return;
    }
    // errno is read before pfm_enable so that later calls cannot change it.
    pfm_inhibit();
    const int failed = unix_nt_fclose(stream);
    const int error = errno;
    pfm_enable();
    if (failed != 0) {
        // At term the failure is shown to the user; otherwise it goes to the internal error log.
        if (at_term) {
            imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CANT_CLOSE, name, imsg_strerror(error));
        } else {
            tbs_log_int_error(kTag, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CANT_CLOSE, __FILE__, __LINE__, 0, name,
                              imsg_strerror(error));
        }
        return;
    }
    // The count drops only for a close that succeeded.
    g_input->open_files -= 1;
}

void trace_processing(const char *name, int kind) {
    if (imsg_should_trace(kTag, 2)) {
        imsg_print(kind, &kCatalog, MF_IO_MSG_PROCESSING, name);
    }
}

// Opens a file for reading; null with errno set (EISDIR for a directory).
FILE *open_for_reading(const char *name) {
    return unix_nt_fopen(name, "r");
}

// Leaves the current file: restores the entry below it. False when the input is exhausted.
bool pop_entry() {
    InputState &in = *g_input;
    close_stream(in.stream, in.name, false);
    in.stream = nullptr;
    in.stack.pop_back();
    if (in.stack.empty()) {
        return false;
    }
    InputEntry &head = in.stack.back();
    in.name = head.name;
    in.bytes_read = head.bytes_read;
    in.position = head.position;
    in.end_newline_given = head.end_newline_given;
    if (head.open) {
        in.stream = head.stream;
    } else {
        in.stream = open_for_reading(head.name);
        if (in.stream == nullptr) {
            imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CANT_OPEN, head.name, imsg_strerror(errno));
            in.faulty = true;
            return false;
        }
        in.open_files += 1;
        if (!head.own_buffer) {
            trace_processing(head.name, IMSG_TRACE);
        }
    }
    head.stream = nullptr;
    head.open = false;
    if (head.own_buffer) {
        free_pushback(in.pushback);
        in.pushback = head.pushback;
        head.pushback = Pushback{};
        head.own_buffer = false;
    }
    return true;
}

// The copy lives until mf_io_term deletes the area; null when out of memory.
const char *area_copy(const std::string &text) {
    return stg_area_strdup(g_input->area, text.c_str());
}

// Where a relative include name is looked for, in order.
std::vector<std::string> candidates(const std::string &name, int kind) {
    if (fileutl_is_abspn(name.c_str())) {
        return {name};
    }
    std::vector<std::string> out;
    const auto in_dirs = [&](const std::vector<std::string> &dirs) {
        for (const std::string &dir : dirs) out.push_back(dir + "\\" + name);
    };
    switch (kind) {
    case MF_IO_INCLUDE_MAKE: {
        const std::string current = g_input->name != nullptr ? g_input->name : "";
        const size_t sep = current.find_last_of("/\\");
        if (sep != std::string::npos) {
            out.push_back(current.substr(0, sep) + "\\" + name);
        }
        out.push_back(name);
        in_dirs(g_input->include_dirs);
        out.push_back(kMakeIncludeDir + name);
        break;
    }
    case MF_IO_INCLUDE_MAKE_STD:
        out.push_back(name);
        out.push_back(kMakeIncludeDir + name);
        break;
    case MF_IO_INCLUDE_SEARCH:
        out.push_back(name);
        in_dirs(g_input->include_dirs);
        in_dirs({"/usr/local/include", "/usr/gnu/include", "/usr/include"});
        break;
    default:
        out.push_back(name);
        break;
    }
    return out;
}

// Reads an include name of kind MF_IO_INCLUDE_MAKE: "<name>" or "\"name\"".
bool unwrap_make_name(const std::string &written, std::string &name) {
    if (written.size() >= 2 && written.front() == '<' && written.back() == '>') {
        name = kMakeIncludeDir + written.substr(1, written.size() - 2);
        return true;
    }
    if (written.size() >= 2 && written.front() == '"' && written.back() == '"') {
        name = written.substr(1, written.size() - 2);
        return true;
    }
    return false;
}

// name is the path that opened; stream is set only for the first file found.
struct Found {
    std::string name;
    FILE *stream = nullptr;
};

// True when the stream reads the same file as one open on the include stack (the current
// file or an includer that waits for its include to end).
bool open_on_stack(FILE *stream) {
    struct stat found {};
    if (fstat(fileno(stream), &found) != 0) {
        return false;
    }
    const auto same = [&](FILE *open) {
        struct stat other {};
        return open != nullptr && fstat(fileno(open), &other) == 0 && other.st_dev == found.st_dev &&
               other.st_ino == found.st_ino;
    };
    if (same(g_input->stream)) {
        return true;
    }
    return std::any_of(g_input->stack.begin(), g_input->stack.end(),
                       [&](const InputEntry &entry) { return entry.open && same(entry.stream); });
}

// Includers waiting for their include to end: the depth of the current file, whose entry is
// the last one.
size_t include_depth() {
    const std::vector<InputEntry> &stack = g_input->stack;
    return stack.empty() ? 0
                         : static_cast<size_t>(std::count_if(stack.begin(), stack.end() - 1,
                                                             [](const InputEntry &entry) { return entry.open; }));
}

void close_found(std::vector<Found> &found) {
    for (Found &f : found) {
        if (f.stream != nullptr) {
            unix_nt_fclose(f.stream);
        }
    }
}

// Each step that can fail (syntax, lookup, self-include, copies, buffer, stack growth) runs before
// the live state changes. A failure therefore closes what was opened and leaves the current file
// as it was. With quiet set, missing files are skipped, and if none is found nothing changes and
// OK is returned.
tbs_status_t include_names(const std::vector<const char *> &names, int quiet, int kind) {
    InputState &in = *g_input;
    if (in.exhausted || in.stack.empty()) {
        // Nothing is left to return to after an include.
        tbs_log_int_error(kTag, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_INTERNAL, __FILE__, __LINE__, 0);
        return TBS_ST_FAILED;
    }
    if (include_depth() >= MF_IO_MAX_INCLUDE_DEPTH) {
        print_location(IMSG_FOLLOW_ON);
        imsg_print(IMSG_FOLLOW_ON, &kCatalog, MF_IO_MSG_TOO_MANY_FILES, names.empty() ? "" : names[0]);
        return TBS_ST_FAILED;
    }
    std::vector<Found> found;
    for (const char *written : names) {
        std::string name = written;
        if (kind == MF_IO_INCLUDE_MAKE && !unwrap_make_name(written, name)) {
            print_location(IMSG_FOLLOW_ON);
            imsg_print(IMSG_FOLLOW_ON, &kCatalog, MF_IO_MSG_INCLUDE_SYNTAX, written);
            close_found(found);
            return TBS_ST_FAILED;
        }
        FILE *stream = nullptr;
        std::string opened;
        // Defaults to ENOENT but keeps the last errno other than ENOENT or ENOTDIR, so a
        // permission failure is reported ahead of "not found".
        int error = ENOENT;
        for (const std::string &candidate : candidates(name, kind)) {
            stream = open_for_reading(candidate.c_str());
            if (stream != nullptr) {
                opened = candidate;
                break;
            }
            if (errno != ENOENT && errno != ENOTDIR) {
                error = errno;
            }
        }
        if (stream == nullptr) {
            if (!quiet) {
                print_location(IMSG_FOLLOW_ON);
                imsg_print(IMSG_FOLLOW_ON, &kCatalog, MF_IO_MSG_INCLUDE_OPEN, written, imsg_strerror(error));
                close_found(found);
                return TBS_ST_FAILED;
            }
            if (imsg_should_trace(kTag, 2)) {
                const mf_io_position &p = in.position;
                imsg_print_shared(IMSG_TRACE, kTag, &kCatalog, MF_IO_MSG_FILE_LINE, in.name, p.lines[p.current]);
                imsg_print_shared(IMSG_TRACE, kTag, &kCatalog, MF_IO_MSG_INCLUDE_OPEN, written, imsg_strerror(error));
            }
            continue;
        }
        if (open_on_stack(stream)) {
            unix_nt_fclose(stream);
            print_location(IMSG_FOLLOW_ON);
            imsg_print(IMSG_FOLLOW_ON, &kCatalog, MF_IO_MSG_INCLUDE_OPEN, written,
                       "it is already being read (an include of itself)");
            close_found(found);
            return TBS_ST_FAILED;
        }
        // Only the first file stays open; the others are opened when their turn comes.
        if (!found.empty()) {
            unix_nt_fclose(stream);
            stream = nullptr;
        }
        found.push_back({opened, stream});
    }
    if (found.empty()) {
        return TBS_ST_OK;
    }

    // Everything that can fail comes before the current state is touched.
    Pushback fresh;
    std::vector<const char *> copies;
    for (const Found &f : found) {
        const char *copy = area_copy(f.name);
        if (copy == nullptr) {
            log_no_memory(__LINE__);
            close_found(found);
            return TBS_ST_NO_MEMORY;
        }
        copies.push_back(copy);
    }
    if (!allocate_pushback(fresh)) {
        close_found(found);
        return TBS_ST_NO_MEMORY;
    }
    // This is the current file's entry, which will sit below the added ones. The reference is
    // taken only after the insert because the insert may move the vector.
    const size_t head_index = in.stack.size() - 1;
    try {
        std::vector<InputEntry> added;
        // Later files are added in reverse and the first goes last, so it ends up at the back.
        // With one file this loop does not run. Later entries share the first one's pushback until
        // the includer is restored.
        for (size_t i = found.size(); i-- > 1;) {
            InputEntry later;
            later.name = copies[i];
            later.position = fresh_position();
            later.caller_word_1 = in.caller_word_1;
            later.caller_word_2 = in.caller_word_2;
            added.push_back(later);
        }
        InputEntry first;
        first.name = copies[0];
        first.stream = found[0].stream;
        first.position = fresh_position();
        first.own_buffer = true;
        first.open = true;
        first.caller_word_1 = in.caller_word_1;
        first.caller_word_2 = in.caller_word_2;
        added.push_back(first);
        // Appending at the end either adds every entry or none.
        in.stack.insert(in.stack.end(), added.begin(), added.end());
    } catch (const std::bad_alloc &) {
        log_no_memory(__LINE__);
        free_pushback(fresh);
        close_found(found);
        return TBS_ST_NO_MEMORY;
    }

    // The suspended file keeps its stream, pushback and position here until pop_entry returns to
    // it.
    InputEntry &head = in.stack[head_index];
    head.stream = in.stream;
    head.pushback = in.pushback;
    head.bytes_read = in.bytes_read;
    head.position = in.position;
    head.end_newline_given = in.end_newline_given;
    head.own_buffer = true;
    head.open = true;

    in.stream = found[0].stream;
    in.name = copies[0];
    in.bytes_read = 0;
    in.pushback = fresh;
    in.position = fresh_position();
    in.end_newline_given = false;
    in.open_files += 1;
    trace_processing(in.name, IMSG_PLAIN);
    return TBS_ST_OK;
}

// Reads one byte of the current file, or -1 at its end.
int read_file_byte() {
    InputState &in = *g_input;
    if (in.stream == nullptr) {
        return -1;
    }
    const int c = std::fgetc(in.stream);
    if (c == EOF) {
        if (std::ferror(in.stream)) {
            print_location(IMSG_ERROR);
            imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CANT_READ, in.name, imsg_strerror(errno));
            in.faulty = true;
            std::clearerr(in.stream);
        }
        return -1;
    }
    in.bytes_read += 1;
    // Text files may end their lines with CR LF; the pair reads as one line end.
    if (c == '\r') {
        const int next = std::fgetc(in.stream);
        if (next == '\n') {
            in.bytes_read += 1;
            return next;
        }
        if (next != EOF) {
            std::ungetc(next, in.stream);
        } else {
            std::clearerr(in.stream);
        }
    }
    return c;
}

}  // namespace

extern "C" const imsg_msg_table_t *_mf_io_cm_msg_table_adr(void) { return &kCatalog; }

namespace {

// mf_io_init; first, when not null, is the stream of the first name, already open (the
// input state owns it from here on, also on failure).
tbs_status_t init_input(list_t *file_names, list_t *include_dirs, void *caller_word_1, void *caller_word_2,
                        FILE *first) {
    if (g_input != nullptr) {
        if (first != nullptr) {
            unix_nt_fclose(first);
        }
        tbs_log_int_error(kTag, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_INTERNAL, __FILE__, __LINE__, 0);
        return TBS_ST_FAILED;
    }
    g_input = new (std::nothrow) InputState;
    if (g_input == nullptr) {
        if (first != nullptr) {
            unix_nt_fclose(first);
        }
        log_no_memory(__LINE__);
        return TBS_ST_NO_MEMORY;
    }
    InputState &in = *g_input;
    in.position = fresh_position();
    in.caller_word_1 = caller_word_1;
    in.caller_word_2 = caller_word_2;
    const auto fail = [&first](tbs_status_t status) {
        if (first != nullptr) {
            unix_nt_fclose(first);
        }
        mf_io_term();
        return status;
    };
    in.area = stg_create_area(kAreaSize);
    if (in.area == STG_AREA_NULL) {
        log_no_memory(__LINE__);
        return fail(TBS_ST_NO_MEMORY);
    }
    mf_io_mb_is_allowed = MB_CUR_MAX > 1 ? 1 : 0;

    std::vector<const char *> names;
    try {
        list_cursor_t cursor = 0;
        if (include_dirs != nullptr) {
            while (void *dir = list_next(include_dirs, &cursor)) {
                in.include_dirs.emplace_back(static_cast<const char *>(dir));
            }
        }
        cursor = 0;
        if (file_names != nullptr) {
            while (void *name = list_next(file_names, &cursor)) {
                const char *copy = stg_area_strdup(in.area, static_cast<const char *>(name));
                if (copy == nullptr) {
                    log_no_memory(__LINE__);
                    return fail(TBS_ST_NO_MEMORY);
                }
                names.push_back(copy);
            }
        }
        for (size_t i = names.size(); i-- > 0;) {
            InputEntry entry;
            entry.name = names[i];
            entry.position = fresh_position();
            entry.caller_word_1 = caller_word_1;
            entry.caller_word_2 = caller_word_2;
            in.stack.push_back(entry);
        }
        if (!allocate_pushback(in.pushback)) {
            return fail(TBS_ST_NO_MEMORY);
        }
        if (names.empty()) {
            imsg_print(IMSG_ERROR, &kCatalog, MF_IO_MSG_NO_FILES);
            return fail(TBS_ST_FAILED);
        }
        // std::exchange nulls first so fail cannot close a stream now held in in.stream.
        in.stream = first != nullptr ? std::exchange(first, nullptr) : open_for_reading(names[0]);
        if (in.stream == nullptr) {
            imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CANT_OPEN, names[0], imsg_strerror(errno));
            return fail(TBS_ST_FAILED);
        }
        in.open_files = 1;
        in.name = names[0];
        in.bytes_read = 0;
        trace_processing(names[0], IMSG_TRACE);
    } catch (const std::bad_alloc &) {
        log_no_memory(__LINE__);
        return fail(TBS_ST_NO_MEMORY);
    }
    return TBS_ST_OK;
}

}  // namespace

// The two ignored arguments are not used; the first file is opened by name.
extern "C" tbs_status_t mf_io_init(list_t *file_names, list_t *include_dirs, void *ignored_1, void *ignored_2,
                                   void *caller_word_1, void *caller_word_2) {
    (void)ignored_1;
    (void)ignored_2;
    return init_input(file_names, include_dirs, caller_word_1, caller_word_2, nullptr);
}

// fmemopen reads straight from text, so the buffer must stay valid until the input is finished.
// The name list is only needed during init because the name is copied into the area.
tbs_status_t mf_io_init_text(const char *name, const char *text, size_t size) {
    list_t *names = list_create(LIST_KIND_POINTER, 0);
    if (names == nullptr || list_append(names, const_cast<char *>(name)) != TBS_ST_OK) {
        list_destroy(names);
        log_no_memory(__LINE__);
        return TBS_ST_NO_MEMORY;
    }
    FILE *stream = fmemopen(const_cast<char *>(text), size, "r");
    if (stream == nullptr) {
        list_destroy(names);
        log_no_memory(__LINE__);
        return TBS_ST_NO_MEMORY;
    }
    const tbs_status_t status = init_input(names, nullptr, nullptr, nullptr, stream);
    list_destroy(names);
    return status;
}

// Closes suspended includers' streams and frees their buffers, then the current ones, the area and
// the state. Names handed out by mf_io_spos_file are not valid afterwards. A call without state
// returns OK.
extern "C" tbs_status_t mf_io_term(void) {
    if (g_input == nullptr) {
        return TBS_ST_OK;
    }
    InputState &in = *g_input;
    pfm_inhibit();
    for (InputEntry &entry : in.stack) {
        if (entry.open && entry.stream != nullptr && entry.stream != in.stream) {
            close_stream(entry.stream, entry.name, true);
        }
        if (entry.own_buffer) {
            free_pushback(entry.pushback);
        }
    }
    close_stream(in.stream, in.name, true);
    free_pushback(in.pushback);
    stg_delete_area(in.area);
    delete g_input;
    g_input = nullptr;
    pfm_enable();
    return TBS_ST_OK;
}

// Pushed-back bytes come first, newest first; then the file is read. When a file ends, one extra
// '\n' is returned before the next entry is popped, whether or not the file ended with one. A zero
// result means end, fault or no state, but a NUL byte in the text is also returned as 0.
extern "C" int mf_io_input(void) {
    if (g_input == nullptr) {
        return 0;
    }
    InputState &in = *g_input;
    for (;;) {
        if (in.pushback.count > 0) {
            const int byte = static_cast<unsigned char>(in.pushback.start[--in.pushback.count]);
            // Example: the caller unputs the file-ending '\n' and reads it again; once the buffer
            // empties this flag is true again.
            in.last_was_file_end = byte == '\n' && in.pushback.count == 0 && in.end_newline_given;
            if (byte != 0) {
                count_byte(byte);
            }
            return byte;
        }
        in.last_was_file_end = false;
        if (in.exhausted || in.faulty) {
            return 0;
        }
        const int byte = read_file_byte();
        if (byte >= 0) {
            if (byte != 0) {
                count_byte(byte);
            }
            return byte;
        }
        if (in.faulty) {
            return 0;
        }
        if (!in.end_newline_given) {
            in.end_newline_given = true;
            in.last_was_file_end = true;
            count_byte('\n');
            return '\n';
        }
        // The stream stays at its end, so the second -1 after the extra newline reaches here and
        // moves on.
        in.end_newline_given = false;
        if (!pop_entry()) {
            in.exhausted = true;
            return 0;
        }
    }
}

// Only the low 8 bits are kept. The position is stepped back as if the byte had not been read.
extern "C" tbs_status_t mf_io_unput(int byte) {
    if (g_input == nullptr) {
        tbs_log_int_error(kTag, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_INTERNAL, __FILE__, __LINE__, 0);
        return TBS_ST_FAILED;
    }
    const tbs_status_t status = reserve_pushback(1);
    if (status != TBS_ST_OK) {
        return status;
    }
    push_byte(byte & 0xFF);
    return TBS_ST_OK;
}

// Pushes from the end so text[0] is read first. For "ab", 'b' is pushed and then 'a', and reading
// gives 'a', 'b'. A count of 0 pushes nothing.
extern "C" tbs_status_t mf_io_push_counted_str(const char *text, size_t count) {
    if (text == nullptr) {
        pfm_assert_fail("str != NULL", __FILE__, __LINE__);
    }
    if (g_input == nullptr) {
        tbs_log_int_error(kTag, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_INTERNAL, __FILE__, __LINE__, 0);
        return TBS_ST_FAILED;
    }
    const tbs_status_t status = reserve_pushback(count);
    if (status != TBS_ST_OK) {
        return status;
    }
    for (size_t i = count; i-- > 0;) {
        push_byte(static_cast<unsigned char>(text[i]));
    }
    return TBS_ST_OK;
}

extern "C" tbs_status_t mf_io_push_str(const char *text) {
    if (text == nullptr) {
        pfm_assert_fail("str != NULL", __FILE__, __LINE__);
    }
    return mf_io_push_counted_str(text, std::strlen(text));
}

// A null or empty list returns OK with no effect.
extern "C" tbs_status_t mf_io_include_files(list_t *names, int quiet, int include_kind) {
    if (g_input == nullptr) {
        tbs_log_int_error(kTag, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_INTERNAL, __FILE__, __LINE__, 0);
        return TBS_ST_FAILED;
    }
    std::vector<const char *> written;
    try {
        list_cursor_t cursor = 0;
        if (names != nullptr) {
            while (void *name = list_next(names, &cursor)) {
                written.push_back(static_cast<const char *>(name));
            }
        }
        if (written.empty()) {
            return TBS_ST_OK;
        }
        return include_names(written, quiet, include_kind);
    } catch (const std::bad_alloc &) {
        log_no_memory(__LINE__);
        return TBS_ST_NO_MEMORY;
    }
}

extern "C" tbs_status_t mf_io_push_file(const char *name, int quiet, int include_kind) {
    if (g_input == nullptr || name == nullptr) {
        tbs_log_int_error(kTag, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_INTERNAL, __FILE__, __LINE__, 0);
        return TBS_ST_FAILED;
    }
    try {
        return include_names({name}, quiet, include_kind);
    } catch (const std::bad_alloc &) {
        log_no_memory(__LINE__);
        return TBS_ST_NO_MEMORY;
    }
}

extern "C" tbs_status_t mf_io_push_artificial_newline_in_new_include_file(void) {
    if (g_input == nullptr) {
        tbs_log_int_error(kTag, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_INTERNAL, __FILE__, __LINE__, 0);
        return TBS_ST_FAILED;
    }
    const tbs_status_t status = reserve_pushback(1);
    if (status != TBS_ST_OK) {
        return status;
    }
    mf_io_position &p = g_input->position;
    p.lines[p.current] = 0;
    count_byte('\n');
    push_byte('\n');
    return TBS_ST_OK;
}

// In single-byte locales each byte is one character. Otherwise bytes are added until mbrtowc,
// restarted on the whole prefix each time, completes a character. This is capped at min(6,
// MB_LEN_MAX) bytes. Invalid, incomplete or interrupted input is reported, marks the input faulty
// and returns 0. Bytes already read are not pushed back.
extern "C" wchar_t mf_io_get_wc(void) {
    const int first = mf_io_input();
    if (first == 0) {
        return 0;
    }
    if (MB_CUR_MAX == 1) {
        return static_cast<wchar_t>(first);
    }
    char bytes[MB_LEN_MAX + 1] = {static_cast<char>(first)};
    size_t count = 1;
    constexpr size_t kMaxBytes = 6;
    for (;;) {
        std::mbstate_t state{};
        wchar_t wc = 0;
        const size_t result = std::mbrtowc(&wc, bytes, count, &state);
        if (result != static_cast<size_t>(-1) && result != static_cast<size_t>(-2)) {
            return wc;
        }
        int next = 0;
        if (result == static_cast<size_t>(-2) && count < kMaxBytes && count < MB_LEN_MAX) {
            next = mf_io_input();
        }
        if (next == 0) {
            bytes[count] = '\0';
            print_location(IMSG_ERROR);
            imsg_print(IMSG_ERROR, &kCatalog, MF_IO_MSG_BAD_MULTIBYTE, bytes);
            g_input->faulty = true;
            return 0;
        }
        bytes[count++] = static_cast<char>(next);
    }
}

// Reads at most min(count, 8) characters and stops after a newline, which is kept in the buffer. A
// 0 terminator is written only when input ends, and it is not included in the returned count.
extern "C" int mf_io_get_wstring_line(wchar_t *wstring, int count) {
    if (wstring == nullptr) {
        pfm_assert_fail("wstring_p != NULL", __FILE__, __LINE__);
    }
    count = std::min(count, 8);
    int stored = 0;
    while (stored < count) {
        const wchar_t wc = mf_io_get_wc();
        if (wc == 0) {
            wstring[stored] = 0;
            break;
        }
        wstring[stored++] = wc;
        if (wc == L'\n') {
            break;
        }
    }
    return stored;
}

// Zero is ignored. In a single-byte locale, 1 to 255 is unput directly. Otherwise wcrtomb gives
// the bytes, and a conversion failure shows the character only when it is printable ASCII, else
// '?'. Several bytes go through mf_io_push_counted_str so they read back in order.
extern "C" tbs_status_t mf_io_unput_wc(wchar_t wc) {
    if (g_input == nullptr) {
        tbs_log_int_error(kTag, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_INTERNAL, __FILE__, __LINE__, 0);
        return TBS_ST_FAILED;
    }
    if (wc == 0) {
        return TBS_ST_OK;
    }
    if (MB_CUR_MAX == 1 && wc > 0 && wc <= 0xFF) {
        return mf_io_unput(static_cast<int>(wc));
    }
    char bytes[MB_LEN_MAX];
    std::mbstate_t state{};
    const size_t length = std::wcrtomb(bytes, wc, &state);
    if (length == static_cast<size_t>(-1)) {
        print_location(IMSG_ERROR);
        imsg_print(IMSG_ERROR, &kCatalog, MF_IO_MSG_BAD_WIDE_CHAR, wc > 0x20 && wc < 0x7F ? static_cast<int>(wc) : '?');
        return TBS_ST_FAILED;
    }
    if (length == 1) {
        return mf_io_unput(static_cast<unsigned char>(bytes[0]));
    }
    const tbs_status_t status = mf_io_push_counted_str(bytes, length);
    if (status != TBS_ST_OK) {
        print_location(IMSG_ERROR);
        return TBS_ST_FAILED;
    }
    return TBS_ST_OK;
}

extern "C" int mf_io_spos_line(void) {
    return g_input != nullptr ? g_input->position.lines[g_input->position.current] : 0;
}

extern "C" int mf_io_spos_column(void) {
    return g_input != nullptr ? g_input->position.columns[g_input->position.current] : 0;
}

// Negative columns are stored as 0.
extern "C" void mf_io_set_spos_column(int column) {
    if (g_input != nullptr) {
        g_input->position.columns[g_input->position.current] = std::max(0, column);
    }
}

// Points into the input area, so it is only usable until mf_io_term.
extern "C" const char *mf_io_spos_file(void) { return g_input != nullptr ? g_input->name : nullptr; }

extern "C" int mf_io_parser_existent(void) { return g_input != nullptr ? 1 : 0; }

// Without input state the result is a zeroed position.
void mf_io_get_position(mf_io_position *out) {
    *out = g_input != nullptr ? g_input->position : mf_io_position{};
}

void mf_io_set_position(const mf_io_position &position) {
    if (g_input != nullptr) {
        g_input->position = position;
    }
}

bool mf_io_last_was_file_end() { return g_input != nullptr && g_input->last_was_file_end; }

bool mf_io_input_faulty() { return g_input != nullptr && g_input->faulty; }
