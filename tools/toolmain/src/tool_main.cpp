// The generic command loop of the command tools.
#include "hvtool/tool_main.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string_view>
#include <sys/time.h>

#include "clientmeterslib/client_meters.h"
#include "cmdlib/cmdlib.h"
#include "kssvclib/clock.h"
#include "kssvclib/fileutl.h"
#include "kssvclib/pfm.h"
#include "kssvclib/stg.h"
#include "tbssvclib/tbs_msg.h"
#include "vobstorlib/map.h"
#include "vobstorlib/vob_map.h"
#include "vobstorlib/vob_ob.h"

namespace {

// The catalog's texts, looked up by position; the MSG_ values below index this array, so the order
// here, the MSG_ values, kNumbers and the count in kCatalog must change together.
const char *const kTexts[] = {
    "%s> ",
    "\n\x01\x01" "1BInterrupt\x01\x01" "0B\n",
    "Too many signals received; exiting.\x01\x01" "0B\n",
    "Initial command loop sbrk=%lX\n",
    "Couldn't create scratch area.\n",
    "Trouble reading input: %s.\n",
    "Command loop top sbrk=%lX\n",
    "tool command loop bottom sbrk=%lX\n",
    "Command %d returned status %d\n",
    "%s %d> ",
};
// Each text's message number; here every number equals its position, so a MSG_ index and the
// number printed with it are the same value.
const unsigned short kNumbers[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
// Handed to every imsg_print call in this file and returned by _tool_main_tool_msg_table_adr; the
// 10 is the entry count of kTexts and kNumbers.
const imsg_msg_table_t kCatalog = {"tool_lib", "tool_subsys", 55, 10, kTexts, kNumbers};

enum {
    MSG_PROMPT = 0,
    MSG_INTERRUPT = 1,
    MSG_TOO_MANY_SIGNALS = 2,
    MSG_SBRK_INITIAL = 3,
    MSG_NO_SCRATCH_AREA = 4,
    MSG_READ_TROUBLE = 5,
    MSG_SBRK_TOP = 6,
    MSG_SBRK_BOTTOM = 7,
    MSG_COMMAND_STATUS = 8,
    MSG_NUMBERED_PROMPT = 9,
};

constexpr const char *kTag = "tool_subsys";
constexpr const char *kSource = "lib\\tool\\tool_main";
constexpr int kInternalErrorLine = 429;
constexpr int kReadTimeout = 300;
// First size of g_line; read_command_line doubles it whenever a physical line fills it, so the
// size goes 512, 1024, 2048 and so on.
constexpr size_t kFirstLineSize = 512;
// With kMostInBurst, the ninth status handled within 10 seconds of a burst's first one is raised
// on instead of handled.
constexpr time_t kBurstSeconds = 10;
constexpr int kMostInBurst = 8;

// What one run of tool_main and its loop share.
struct Tool {
    // Created and deleted by ScratchArea in tool_main; command_loop empties it before each command
    // and the dispatchers allocate from it.
    stg_area_t scratch = STG_AREA_NULL;
    tool_input_settings_t input{};
    // tool_main resets it to 1; command_loop does not, so numbering goes on when the loop is
    // restarted after an interrupt.
    int command_number = 1;  // survives a restart of the loop after an interrupt
};
Tool g_tool;

// Recorded by the signal handler, raised from the read.
volatile sig_atomic_t g_interrupted = 0;

// The line buffer, allocated once per process.
char *g_line = nullptr;
// Allocated bytes of g_line, including the byte for the terminating NUL.
size_t g_line_size = 0;

struct Burst {
    bool started = false;
    time_t first = 0;
    int count = 0;
};
Burst g_burst;

// Prints the current program break at trace level 4 of kTag; index picks which of the MSG_SBRK_
// texts is used.
void trace_sbrk(int index) {
    if (imsg_should_trace(kTag, 4)) {
        imsg_print_shared(IMSG_TRACE, kTag, &kCatalog, index, reinterpret_cast<unsigned long>(sbrk(0)));
    }
}

// Raises the interrupt a signal recorded.
void raise_recorded_interrupt() {
    // Checked before every read attempt; the flag is cleared before raising so one SIGINT is
    // raised only once.
    if (g_interrupted != 0) {
        g_interrupted = 0;
        pfm_raise(TOOL_ST_INTERRUPTED);
    }
}

// SIGINT is taken without restarting reads, so that a blocked read returns and raises it.
class InterruptCatcher {
public:
    // sa_flags stays 0, without SA_RESTART, so a read blocked in fgets fails with EINTR and
    // read_physical gets to raise_recorded_interrupt.
    InterruptCatcher() {
        struct sigaction action {};
        action.sa_handler = [](int) { g_interrupted = 1; };
        sigemptyset(&action.sa_mask);
        // The previous disposition is kept in saved_ for the destructor to put back.
        sigaction(SIGINT, &action, &saved_);
    }
    ~InterruptCatcher() {
        sigaction(SIGINT, &saved_, nullptr);
        // Drops an interrupt that was recorded but never raised, so it cannot surface in a later
        // tool_main run.
        g_interrupted = 0;
    }
    InterruptCatcher(const InterruptCatcher &) = delete;
    InterruptCatcher &operator=(const InterruptCatcher &) = delete;

private:
    struct sigaction saved_ {};
};

// On failure g_line and g_line_size keep their old values, so text already read stays valid.
bool grow_line(size_t size) {
    char *bigger = static_cast<char *>(g_line == nullptr ? stg_malloc(size) : stg_realloc(g_line, size));
    if (bigger == nullptr) {
        return false;
    }
    g_line = bigger;
    g_line_size = size;
    return true;
}

// Carets ("^") ending text, counted over whole characters of the locale.
size_t trailing_carets(std::string_view text) {
    // Walks whole characters with mbrlen so a '^' byte inside a multibyte character does not
    // count; "a^^^" gives 3, "^^x^" gives 1.
    std::mbstate_t state{};
    size_t carets = 0;
    for (size_t at = 0; at < text.size();) {
        size_t length = std::mbrlen(text.data() + at, text.size() - at, &state);
        // mbrlen returns 0 for a NUL and (size_t)-1 or -2 for a bad or incomplete sequence; the
        // latter two exceed the bytes left, so both cases step one byte and restart the shift
        // state.
        if (length == 0 || length > text.size() - at) {
            length = 1;  // an invalid or cut sequence counts as one byte
            state = {};
        }
        carets = length == 1 && text[at] == '^' ? carets + 1 : 0;
        at += length;
    }
    return carets;
}

enum class Read { kLine, kEnd, kTimeout, kError };

// One physical read into g_line + length; kLine when text came (at its end, maybe without a
// newline), kEnd at the end of input.
// The meter region of a read, left however the read ends.
class ThinkTime {
public:
    ThinkTime() : region_(client_meters_create_region("think_time")) { client_meters_enter_region(region_); }
    ~ThinkTime() { client_meters_exit_region(region_); }
    ThinkTime(const ThinkTime &) = delete;
    ThinkTime &operator=(const ThinkTime &) = delete;

private:
    client_meters_region_t region_;
};

// Appends at g_line + length; kTimeout only from a terminal read, kError after the read-trouble
// message is printed.
Read read_physical(size_t length) {
    ThinkTime think_time;
    Read result = Read::kLine;
    for (;;) {
        raise_recorded_interrupt();
        // Capped because fgets takes its size as int.
        const int room = static_cast<int>(std::min<size_t>(g_line_size - length, INT_MAX));
        int error = 0;
        if (g_tool.input.is_tty != 0) {
            const int got = fileutl_fgets_or_timeout(g_line + length, static_cast<size_t>(room), stdin,
                                                     g_tool.input.timeout);
            if (got == FILEUTL_FGETS_TIMEOUT) {
                result = Read::kTimeout;
            } else if (got == FILEUTL_FGETS_EOF) {
                result = Read::kEnd;
            } else if (got != FILEUTL_FGETS_LINE) {
                error = errno;
            }
        } else if (std::fgets(g_line + length, room, stdin) == nullptr) {
            // A null fgets with no stream error means end of input; the flags are cleared so a
            // later read tries the stream again instead of failing at once.
            error = std::ferror(stdin) ? errno : 0;
            std::clearerr(stdin);
            result = Read::kEnd;
        }
        if (error == EINTR) {
            // Terminates at length so the strlen in read_command_line counts nothing from the
            // interrupted attempt; the loop top then raises a recorded SIGINT, or reads again.
            g_line[length] = '\0';
            result = Read::kLine;
            continue;  // an interrupt is raised at the top; another signal reads on
        }
        if (error != 0) {
            imsg_print(IMSG_ERROR, &kCatalog, MSG_READ_TROUBLE, tbs_strerror(tbs_errno2status(error)));
            result = Read::kError;
        }
        break;
    }
    return result;
}

// Reads one command line into g_line: physical lines ending in an odd number of carets are
// continued by the next one, the last caret becoming a blank.
Read read_command_line() {
    // Allocated on the first call only; later command lines and later tool_main runs reuse and
    // keep any grown size.
    if (g_line == nullptr && !grow_line(kFirstLineSize)) {
        imsg_print(IMSG_ERROR, &kCatalog, MSG_READ_TROUBLE, tbs_strerror(TBS_ST_NO_MEMORY));
        return Read::kError;
    }
    size_t start = 0;   // of the physical line
    size_t length = 0;  // of the text read so far
    g_line[0] = '\0';
    for (;;) {
        const Read got = read_physical(length);
        if (got == Read::kTimeout) {
            // A time-out ends the read only when no text of this command line has come yet.
            if (start == 0 && length == 0) {
                return Read::kTimeout;
            }
            continue;  // in the middle of a continued line the time-out is ignored
        }
        if (got == Read::kError) {
            return Read::kError;
        }
        // End of input with text pending falls through, so a last line without a newline still
        // runs as a command.
        if (got == Read::kEnd && length == 0) {
            return Read::kEnd;
        }
        length += std::strlen(g_line + length);
        const bool newline = length > start && g_line[length - 1] == '\n';
        // length + 1 == g_line_size means fgets stopped for lack of room: with 512 bytes and 511
        // read without a newline, the buffer becomes 1024 and reading resumes at 511.
        if (got == Read::kLine && !newline && length + 1 == g_line_size) {
            if (!grow_line(g_line_size * 2)) {
                imsg_print(IMSG_ERROR, &kCatalog, MSG_READ_TROUBLE, tbs_strerror(TBS_ST_NO_MEMORY));
                return Read::kError;
            }
            continue;  // the same physical line goes on
        }
        if (newline) {
            g_line[--length] = '\0';
        }
        // An odd count continues the line, an even one does not: "ab^" goes on, "ab^^" ends the
        // command; at end of input no continuation is tried.
        if (got == Read::kLine && trailing_carets(std::string_view(g_line + start, length - start)) % 2 == 1) {
            // The caret becomes the joining blank: "ls ^" then "-l" gives "ls  -l"; start moves to
            // the next physical line's first byte.
            g_line[length - 1] = ' ';
            start = length;
            continue;
        }
        return Read::kLine;
    }
}

// The interactive loop: 0 at the end of input, 1 after a read error, a failed command under
// exit-on-error or a failed cache flush.
int command_loop(unsigned cmdflags, const cmdsyn_cmd_t *table, bool exit_on_error, bool report_status,
                 const char *app_name) {
    for (;;) {
        trace_sbrk(MSG_SBRK_TOP);
        // Frees what the previous command allocated in the scratch area, so allocations do not
        // pile up across commands.
        stg_free_area(g_tool.scratch, 1);
        if (g_tool.input.is_tty != 0) {
            if (report_status) {
                imsg_print(IMSG_PLAIN, &kCatalog, MSG_NUMBERED_PROMPT, app_name, g_tool.command_number);
            } else {
                imsg_print(IMSG_PLAIN, &kCatalog, MSG_PROMPT, app_name);
            }
            std::fflush(stdout);
        }
        Read got = read_command_line();
        // Each time-out closes idle VOB sessions and waits again, without printing a new prompt.
        while (got == Read::kTimeout) {
            vob_ob_close_idle();
            got = read_command_line();
        }
        if (got != Read::kLine) {
            // kEnd gives 0, kError gives 1.
            return got == Read::kError ? 1 : 0;
        }
        const tbs_status_t status = cmdsyn_exec_dispatch(g_line, g_tool.scratch, cmdflags, table);
        // TBS_ST_SERVER_BUSY is treated as success both for the status line and for "-e".
        const bool failed = status != TBS_ST_OK && status != TBS_ST_SERVER_BUSY;
        if (report_status) {
            imsg_print(IMSG_PLAIN, &kCatalog, MSG_COMMAND_STATUS, g_tool.command_number, failed ? 1 : 0);
        }
        // Skipped when dispatch raises a status, so the interrupted command's number is reused
        // after the loop restarts.
        ++g_tool.command_number;
        if (failed && exit_on_error) {
            return 1;
        }
        // The caches enabled in tool_main are flushed after each command; a failed flush ends the
        // loop with 1.
        if (vob_ob_all_cache_action(nullptr, MAP_CACHE_FLUSH, 0) != TBS_ST_OK) {
            return 1;
        }
        trace_sbrk(MSG_SBRK_BOTTOM);
    }
}

// The scratch area, deleted however tool_main ends.
struct ScratchArea {
    // Creation may leave STG_AREA_NULL, which tool_main checks before anything else.
    ScratchArea() { g_tool.scratch = stg_create_area(4096); }
    ~ScratchArea() {
        if (g_tool.scratch != STG_AREA_NULL) {
            stg_delete_area(g_tool.scratch);
            g_tool.scratch = STG_AREA_NULL;
        }
    }
    ScratchArea(const ScratchArea &) = delete;
    ScratchArea &operator=(const ScratchArea &) = delete;
};

// Sets the cmd_utl tool-main flag for as long as commands are dispatched and clears it on every
// exit from tool_main, including a raised status.
struct UnderToolMain {
    UnderToolMain() { cmd_utl_set_tool_main(1); }
    ~UnderToolMain() { cmd_utl_set_tool_main(0); }
    UnderToolMain(const UnderToolMain &) = delete;
    UnderToolMain &operator=(const UnderToolMain &) = delete;
};

}  // namespace

extern "C" {

const imsg_msg_table_t *_tool_main_tool_msg_table_adr(void) { return &kCatalog; }

void tool_interrupt_handler(tbs_status_t status) {
    timeval now{};
    ks_clock_now(&now);
    // A new burst starts on the first status ever or once more than 10 seconds have passed since
    // the current burst's first; statuses at seconds 0 to 9 count 1 to 9, and the ninth is raised
    // on, while one at second 11 starts a new burst with count 1.
    if (!g_burst.started || now.tv_sec - g_burst.first > kBurstSeconds) {
        g_burst = {true, now.tv_sec, 1};
    } else if (++g_burst.count > kMostInBurst) {
        imsg_print(IMSG_ERROR, &kCatalog, MSG_TOO_MANY_SIGNALS);
        pfm_raise(status);
    }
    if (status == TOOL_ST_INTERRUPTED) {
        pfm_inhibit();
        imsg_print(IMSG_FOLLOW_ON, &kCatalog, MSG_INTERRUPT);
        pfm_enable();
        return;
    }
    // Any status other than an interrupt is logged as an internal error carrying kSource,
    // kInternalErrorLine and the status text.
    tbs_log_int_error(kTag, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_TEXT, kSource, kInternalErrorLine, 0,
                      tbs_strerror(status));
}

int tool_main(int argc, char **argv, unsigned cmdflags, const cmdsyn_cmd_t *table, const char *app_name) {
    bool exit_on_error = false;
    bool report_status = false;
    int first_command = 1;
    // Options count only before the first other word: for {"tool", "-e", "ls", "-e"} the scan
    // stops at index 2, the run is one-shot and the later "-e" is left to the dispatcher.
    for (; first_command < argc; ++first_command) {
        if (std::strcmp(argv[first_command], "-e") == 0) {
            exit_on_error = true;
        } else if (std::strcmp(argv[first_command], "-status") == 0) {
            report_status = true;
        } else {
            break;
        }
    }
    // In one-shot mode the full argv, argv[0] and the options included, goes to
    // cmdsyn_execv_dispatch.
    const bool one_shot = first_command < argc;
    pfm_init();
    ScratchArea scratch;
    if (g_tool.scratch == STG_AREA_NULL) {
        imsg_print(IMSG_ERROR, &kCatalog, MSG_NO_SCRATCH_AREA);
        return 1;
    }
    // is_tty decides prompting, read time-outs and whether a raised status ends tool_main.
    g_tool.input = {kReadTimeout, 0, isatty(STDIN_FILENO) != 0 ? 1 : 0};
    g_tool.command_number = 1;
    g_burst = {};
    // Enabled before any command runs; command_loop flushes them after every command.
    tbs_status_t status = vob_ob_all_cache_action(nullptr, MAP_CACHE_ENABLE, 1);
    if (status != TBS_ST_OK) {
        return 1;
    }
    pfm::Frame frame;
    UnderToolMain under_tool_main;
    if (one_shot) {
        try {
            status = cmdsyn_execv_dispatch(argc, argv, g_tool.scratch, cmdflags, table);
        } catch (const pfm::Raised &raised) {
            frame.drop_inner();
            tool_interrupt_handler(raised.status);
            // One-shot mode re-raises every status after the handler, terminal or not.
            throw;
        }
        return status != TBS_ST_OK ? 1 : 0;
    }
    trace_sbrk(MSG_SBRK_INITIAL);
    // Installed only for the interactive loop; the destructor puts back the old SIGINT disposition
    // when tool_main leaves.
    InterruptCatcher catcher;
    // On a terminal a raised status restarts command_loop with a fresh prompt; g_line and
    // g_tool.command_number carry over.
    for (;;) {
        try {
            status = command_loop(cmdflags, table, exit_on_error, report_status, app_name);
            return status != TBS_ST_OK ? 1 : 0;
        } catch (const pfm::Raised &raised) {
            frame.drop_inner();
            tool_interrupt_handler(raised.status);
            if (g_tool.input.is_tty == 0) {
                throw;
            }
        }
    }
}

}  // extern "C"
