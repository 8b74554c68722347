// Delivery of notifications: the configured command, or the spool under the home.
#include "tbssvclib/tbs_notify.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "kssvclib/clock.h"
#include "kssvclib/clp.h"
#include "kssvclib/fileutl.h"
#include "kssvclib/imsg.h"
#include "kssvclib/ks_home.h"
#include "kssvclib/strutl.h"
#include "kssvclib/sysutl.h"
#include "tbssvclib/tbs_msg.h"

// The process environment, copied by command_environment for the notify command.
extern char **environ;

namespace {

// Tag checked with imsg_should_trace and printed on each trace line.
constexpr const char *kTag = "tbs/notify";
// Variables through which the command learns the subject and, when given, the character set.
constexpr const char *kSubjectVariable = "HELVANE_NOTIFY_SUBJECT";
constexpr const char *kCharsetVariable = "HELVANE_NOTIFY_CHARSET";

// Set by tbs_notify_trace; tracing also happens when imsg tracing for kTag is enabled at level 2,
// whatever this flag holds.
std::atomic<bool> g_trace{false};

const imsg_msg_table_t *catalog() { return _tbs_cmsg_tbs_msg_table_adr(); }

// Returns before formatting when tracing is off; otherwise formats into a 1024-byte line, so
// longer traces are truncated.
void trace(const char *format, ...) {
    if (!g_trace.load() && !imsg_should_trace(kTag, 2)) {
        return;
    }
    va_list args;
    va_start(args, format);
    char line[1024];
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    imsg_print_shared(IMSG_TRACE, kTag, nullptr, IMSG_LITERAL, "%s", line);
}

// One notification as built by make_notice; has_charset tells a null charset from an empty one and
// decides whether a Charset line and variable are written.
struct Notice {
    unsigned int mask;
    std::vector<std::string> recipients;
    std::string subject;
    std::string charset;
    bool has_charset;
    std::string body;
};

// Accepts 1 to TBS_NOTIFY_MAX_RECIPIENTS non-null recipients and a mask with no bits besides MAIL
// and SPOOL; a mask of 0 passes and later means spool. Both entry points report failures under the
// name tbs_notify.
tbs_status_t check(unsigned int mask, int count, const char *const *recipients) {
    bool valid = count >= 1 && count <= TBS_NOTIFY_MAX_RECIPIENTS && recipients != nullptr &&
                 (mask & ~(TBS_NOTIFY_MAIL | TBS_NOTIFY_SPOOL)) == 0;
    for (int index = 0; valid && index < count; ++index) {
        valid = recipients[index] != nullptr;
    }
    if (!valid) {
        imsg_print(IMSG_ERROR, catalog(), TBS_MSG_INVALID_ARG, "tbs_notify");
        return TBS_ST_INVALID_ARG;
    }
    return TBS_ST_OK;
}

// One line of the spool record: line ends become blanks.
std::string one_line(std::string_view text) {
    // Each CR or LF becomes one blank, so "a\r\nb" gives "a  b"; a recipient or subject thus
    // cannot start a new header line.
    std::string line(text);
    for (char &c : line) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    return line;
}

// Builds one record: Date in UTC, a To line per recipient, Subject, Charset only when given,
// Length, a blank line, the body unchanged and a final newline. Length is the body's byte count,
// so a reader can skip a body that itself holds header-like lines; a body "hi" ends the record
// with "Length: 2\n\nhi\n".
std::string spool_record(const Notice &notice) {
    timeval now{};
    ks_clock_now(&now);
    const time_t seconds = now.tv_sec;
    tm utc{};
    gmtime_r(&seconds, &utc);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%SZ", &utc);
    std::string record = std::string("Date: ") + date + "\n";
    for (const std::string &recipient : notice.recipients) {
        record += "To: " + one_line(recipient) + "\n";
    }
    record += "Subject: " + one_line(notice.subject) + "\n";
    if (notice.has_charset) {
        record += "Charset: " + one_line(notice.charset) + "\n";
    }
    record += "Length: " + std::to_string(notice.body.size()) + "\n\n";
    record += notice.body;
    record += "\n";
    return record;
}

// Loops over short writes and retries after EINTR; any other error returns false with errno as
// write left it.
bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

// Appends one record to notify/spool under the home, creating the notify directory with mode 0700
// and the file with 0600 when absent.
tbs_status_t deliver_to_spool(const Notice &notice) {
    char directory[FILEUTL_MAX_PNAME];
    char spool[FILEUTL_MAX_PNAME];
    if (ks_home_path(directory, sizeof directory, "notify") != 0 ||
        ks_home_path(spool, sizeof spool, "notify/spool") != 0) {
        imsg_print(IMSG_ERROR, catalog(), TBS_MSG_CALL_FAILED, "ks_home_path", tbs_strerror(TBS_ST_NAME_TOO_LONG));
        return TBS_ST_NAME_TOO_LONG;
    }
    if (fileutl_mkpath(directory, 0700) != 0) {
        const int error = errno;
        imsg_print(IMSG_ERROR, catalog(), TBS_MSG_CANT_MKDIR, directory, imsg_strerror(error));
        return tbs_errno2status(error);
    }
    // O_APPEND puts each write at the current end even when several processes have the file open.
    const int fd = open(spool, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int error = errno;
        imsg_print(IMSG_ERROR, catalog(), TBS_MSG_CANT_OPEN, spool, imsg_strerror(error));
        return tbs_errno2status(error);
    }
    // Whole records only: writers of other processes wait for the lock.
    bool written = flock(fd, LOCK_EX) == 0 && write_all(fd, spool_record(notice));
    // errno is taken before close so a succeeding close cannot overwrite the cause of a failed
    // lock or write.
    const int error = errno;
    // Closing releases the lock; a failed close also counts as a failed write.
    written = close(fd) == 0 && written;
    if (!written) {
        imsg_print(IMSG_ERROR, catalog(), TBS_MSG_CANT_WRITE, spool, imsg_strerror(error != 0 ? error : EIO));
        return tbs_errno2status(error);
    }
    trace("spooled to %s\n", spool);
    return TBS_ST_OK;
}

// This process's environment with the subject and the character set of the notice.
std::vector<std::string> command_environment(const Notice &notice) {
    // Drops any inherited subject or charset variable so the child sees exactly one subject and at
    // most one charset, none when the notice has no charset.
    std::vector<std::string> variables;
    for (char **entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text = *entry;
        const std::string_view name = text.substr(0, text.find('='));
        if (name != kSubjectVariable && name != kCharsetVariable) {
            variables.emplace_back(text);
        }
    }
    variables.push_back(std::string(kSubjectVariable) + "=" + notice.subject);
    if (notice.has_charset) {
        variables.push_back(std::string(kCharsetVariable) + "=" + notice.charset);
    }
    return variables;
}

// The pointers point into texts, so texts must outlive the result and not be resized; a null ends
// the list as exec expects.
std::vector<char *> pointers(std::vector<std::string> &texts) {
    std::vector<char *> result;
    for (std::string &text : texts) result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

// Runs the command line split by cl_parse_line, with the recipients appended as arguments and the
// environment from command_environment. Example: "notifier -x" with recipients a and b gives argv
// {"notifier", "-x", "a", "b"}. A parse failure, failure to start and a nonzero exit all give
// TBS_ST_FAILED.
tbs_status_t deliver_by_command(const Notice &notice, const char *command) {
    cl_words_t words{};
    if (cl_parse_line(command, &words) != TBS_ST_OK || words.count == 0) {
        // Uses the parser's own error text when it has one; an empty command with no parse error
        // reports EINVAL's text.
        const char *reason = words.error[0] != '\0' ? words.error : imsg_strerror(EINVAL);
        imsg_print(IMSG_ERROR, catalog(), TBS_MSG_CANT_RUN, command, reason);
        cl_free_words(&words);
        return TBS_ST_FAILED;
    }
    // Words are copied out before cl_free_words, since argv is built from these copies.
    std::vector<std::string> argument_texts(words.words, words.words + words.count);
    cl_free_words(&words);
    argument_texts.insert(argument_texts.end(), notice.recipients.begin(), notice.recipients.end());
    std::vector<std::string> environment_texts = command_environment(notice);
    std::vector<char *> argv = pointers(argument_texts);
    std::vector<char *> envp = pointers(environment_texts);

    // The body reaches the command as a file of its own, so a large body cannot block us.
    const int body_fd = memfd_create("notify-body", MFD_CLOEXEC);
    // The body file is rewound after writing so the command reads it from the start.
    if (body_fd < 0 || !write_all(body_fd, notice.body) || lseek(body_fd, 0, SEEK_SET) != 0) {
        const int error = errno;
        if (body_fd >= 0) close(body_fd);
        imsg_print(IMSG_ERROR, catalog(), TBS_MSG_CANT_TMPFILE, imsg_strerror(error));
        return tbs_errno2status(error);
    }
    trace("running %s for %zu recipients\n", argument_texts.front().c_str(), notice.recipients.size());
    int error = 0;
    // argv[0], the first word of the command line, is the program that runs.
    const int status = sysutl_invokev_io(argv[0], argv.data(), envp.data(), body_fd, &error);
    close(body_fd);
    if (status < 0) {
        imsg_print(IMSG_ERROR, catalog(), TBS_MSG_CANT_RUN, command, imsg_strerror(error));
        return TBS_ST_FAILED;
    }
    trace("%s ended with status %d\n", argument_texts.front().c_str(), status);
    if (status != 0) {
        const std::string reason = "exit status " + std::to_string(status);
        imsg_print(IMSG_ERROR, catalog(), TBS_MSG_CANT_RUN, command, reason.c_str());
        return TBS_ST_FAILED;
    }
    return TBS_ST_OK;
}

// HELVANE_NOTIFY_CMD picks the route: MAIL goes to the command when the variable is non-empty and
// to the spool otherwise, while SPOOL or a mask of 0 always spools. With MAIL|SPOOL and a command
// both run, the spool even after the command failed.
tbs_status_t deliver(Notice &notice) {
    trace("delivering by kinds 0x%x to %zu recipients\n", notice.mask, notice.recipients.size());
    const char *command = std::getenv("HELVANE_NOTIFY_CMD");
    const bool have_command = command != nullptr && *command != '\0';
    const bool by_command = (notice.mask & TBS_NOTIFY_MAIL) != 0 && have_command;
    const bool to_spool = (notice.mask & TBS_NOTIFY_SPOOL) != 0 || notice.mask == 0 ||
                          ((notice.mask & TBS_NOTIFY_MAIL) != 0 && !have_command);
    tbs_status_t result = TBS_ST_OK;
    if (by_command) {
        result = deliver_by_command(notice, command);
    }
    if (to_spool) {
        // Keeps the first failure: the spool's status is used only when the command succeeded or
        // did not run.
        if (const tbs_status_t status = deliver_to_spool(notice); result == TBS_ST_OK) {
            result = status;
        }
    }
    return result;
}

Notice make_notice(unsigned int mask, int count, const char *const *recipients, const char *subject,
                   const char *charset) {
    // Copies the recipient strings so the notice does not depend on the caller's array; a null
    // subject becomes empty.
    Notice notice{mask, {recipients, recipients + count}, subject != nullptr ? subject : "",
                  charset != nullptr ? charset : "", charset != nullptr, {}};
    return notice;
}

// Reads the rest of input into body. 0, or the errno of the failed read.
int read_all(FILE *input, std::string &body) {
    // Reads until fread returns 0, then ferror tells a failed read from end of input; an error
    // with errno 0 reports EIO.
    char block[8192];
    size_t got = 0;
    while ((got = std::fread(block, 1, sizeof block, input)) > 0) {
        body.append(block, got);
    }
    return std::ferror(input) ? (errno != 0 ? errno : EIO) : 0;
}

}  // namespace

// Parses a comma-separated list of "mail" and "spool" in any case, so "Mail,SPOOL" gives
// MAIL|SPOOL. Repeats are allowed; any other item, including an empty one from "mail," or ",",
// makes the whole result 0, as do null and empty text.
extern "C" unsigned int tbs_notify_utl_delivery_mask_from_str(const char *text) {
    if (text == nullptr || *text == '\0') {
        return 0;
    }
    unsigned int mask = 0;
    std::string_view rest = text;
    while (true) {
        const size_t comma = rest.find(',');
        const std::string item(rest.substr(0, comma));
        if (strcasecmp(item.c_str(), "mail") == 0) {
            mask |= TBS_NOTIFY_MAIL;
        } else if (strcasecmp(item.c_str(), "spool") == 0) {
            mask |= TBS_NOTIFY_SPOOL;
        } else {
            return 0;
        }
        if (comma == std::string_view::npos) {
            return mask;
        }
        rest.remove_prefix(comma + 1);
    }
}

// Reads the whole body file into memory, then delivers it; the path is made absolute with
// fileutl_absobjpn before opening, and a failure there is reported as failing to open body_path.
extern "C" tbs_status_t tbs_notify_pname(unsigned int mask, int count, const char *const *recipients,
                                         const char *subject, const char *body_path, const char *charset) {
    if (const tbs_status_t status = check(mask, count, recipients); status != TBS_ST_OK) {
        return status;
    }
    char host[FILEUTL_MAX_PNAME];
    const tbs_status_t formed =
        body_path != nullptr ? fileutl_absobjpn(body_path, sizeof host, host) : TBS_ST_INVALID_ARG;
    // The "e" mode flag opens the body close-on-exec, so a command started later does not inherit
    // it.
    FILE *input = formed == TBS_ST_OK ? std::fopen(host, "rbe") : nullptr;
    if (input == nullptr) {
        // Maps the path result to an errno: a name too long gives ENAMETOOLONG, a null path or
        // other failure EINVAL.
        const int error = formed == TBS_ST_OK ? errno : formed == TBS_ST_NAME_TOO_LONG ? ENAMETOOLONG : EINVAL;
        imsg_print(IMSG_ERROR, catalog(), TBS_MSG_CANT_OPEN, body_path != nullptr ? body_path : "",
                   imsg_strerror(error));
        return tbs_errno2status(error);
    }
    Notice notice = make_notice(mask, count, recipients, subject, charset);
    const int error = read_all(input, notice.body);
    std::fclose(input);
    if (error != 0) {
        imsg_print(IMSG_ERROR, catalog(), TBS_MSG_CANT_READ, body_path, imsg_strerror(error));
        return tbs_errno2status(error);
    }
    return deliver(notice);
}

// Reads input from its current position to end of file and delivers it; input stays open and
// belongs to the caller. Read errors name "standard input" whatever stream was given.
extern "C" tbs_status_t tbs_notify_fp(unsigned int mask, int count, const char *const *recipients,
                                      const char *subject, FILE *input, const char *charset) {
    if (const tbs_status_t status = check(mask, count, recipients); status != TBS_ST_OK) {
        return status;
    }
    if (input == nullptr) {
        imsg_print(IMSG_ERROR, catalog(), TBS_MSG_INVALID_ARG, "tbs_notify_fp");
        return TBS_ST_INVALID_ARG;
    }
    Notice notice = make_notice(mask, count, recipients, subject, charset);
    if (const int error = read_all(input, notice.body); error != 0) {
        imsg_print(IMSG_ERROR, catalog(), TBS_MSG_CANT_READ, "standard input", imsg_strerror(error));
        return tbs_errno2status(error);
    }
    return deliver(notice);
}

// Any nonzero on enables trace output for every later notification in the process.
extern "C" void tbs_notify_trace(int on) { g_trace.store(on != 0); }
