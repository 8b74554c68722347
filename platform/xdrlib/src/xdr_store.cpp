/*
 * Implements the line-based table store. Pure helpers escape, split and parse "key=value" words.
 * read_table and edit_table resolve the table directory, create it if absent, and hold a flock on
 * its "lock" file for the whole access. edit_table reads every line, hands them to a callback, and
 * writes back through a temporary file renamed over the table, only when the lines changed. Fd
 * ties the descriptor, and so the lock, to scope, so every early return releases it. Small
 * wrappers convert uuids, copy text into caller buffers and compare host names.
 */
#include "xdr_store.h"

#include "kssvclib/fileutl.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "kssvclib/ks_home.h"
#include "kssvclib/strutl.h"
#include "tbssvclib/tbs_ids.h"

namespace xdrlib {

namespace {

// Covers NUL, tab, newline, space and other controls, plus DEL and '%' itself, so a literal '%'
// cannot be mistaken for an escape. Bytes 0x80 and above pass through as they are.
bool needs_escape(unsigned char c) { return c <= 0x20 || c == 0x7f || c == '%'; }

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Every errno other than permission, memory and name-length ones collapses to TBS_ST_FAILED.
tbs_status_t errno_status(int error) {
    switch (error) {
    case EACCES:
    case EPERM:
        return TBS_ST_NO_PERMISSION;
    case ENOMEM:
        return TBS_ST_NO_MEMORY;
    case ENAMETOOLONG:
        return TBS_ST_NAME_TOO_LONG;
    default:
        return TBS_ST_FAILED;
    }
}

// Closes a descriptor (and with it the flock) on every exit.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    ~Fd() {
        if (fd_ >= 0) close(fd_);
    }
    int get() const { return fd_; }
    // Gives up ownership without closing, so the descriptor can move into another Fd or be closed
    // explicitly with its result checked.
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes any held descriptor first, so reusing an Fd never leaks one.
    void reset(int fd) {
        if (fd_ >= 0) close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

// Makes home/dir (an absolute dir as it is; 0700) and returns its path.
tbs_status_t table_dir(const char *dir, std::string &path) {
    char buffer[4096];
    if (dir[0] == '/') {
        std::snprintf(buffer, sizeof buffer, "%s", dir);
    } else if (ks_home_path(buffer, sizeof buffer, dir) != 0) {
        return TBS_ST_FAILED;
    }
    // mkdir creates only the last component, so the parent must already exist. An existing
    // directory is accepted and its mode is left as it is.
    if (mkdir(buffer, 0700) != 0 && errno != EEXIST) return errno_status(errno);
    path = buffer;
    return TBS_ST_OK;
}

tbs_status_t lock_dir(const std::string &dir_path, int operation, Fd &lock) {
    const std::string lock_path = dir_path + "/lock";
    // O_NOFOLLOW refuses a symlink at the lock path. The file is created 0600 on first use and is
    // never removed.
    Fd fd(open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd.get() < 0) return errno_status(errno);
    // Blocks until the lock is granted. An interrupting signal retries rather than failing.
    while (flock(fd.get(), operation) != 0) {
        if (errno != EINTR) return errno_status(errno);
    }
    // Moves the locked descriptor into the caller's Fd, so the lock lasts until that Fd is
    // destroyed.
    lock.reset(fd.release());
    return TBS_ST_OK;
}

tbs_status_t read_lines(const std::string &path, std::vector<std::string> &lines) {
    lines.clear();
    Fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    // A table that does not exist yet reads as empty with success.
    if (fd.get() < 0) return errno == ENOENT ? TBS_ST_OK : errno_status(errno);
    std::string text;
    char chunk[8192];
    for (;;) {
        const ssize_t n = read(fd.get(), chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno_status(errno);
        }
        if (n == 0) break;
        text.append(chunk, static_cast<size_t>(n));
    }
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        // Empty lines are dropped, and a final line without a newline is kept. For example,
        // "a\n\nb" gives {"a", "b"}.
        if (end > start) lines.emplace_back(text, start, end - start);
        start = end + 1;
    }
    return TBS_ST_OK;
}

tbs_status_t write_all(int fd, const std::string &text) {
    size_t done = 0;
    while (done < text.size()) {
        // write may take fewer bytes than asked, so the loop resumes from the first unwritten
        // byte.
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno_status(errno);
        }
        done += static_cast<size_t>(n);
    }
    return TBS_ST_OK;
}

tbs_status_t write_lines(const std::string &path, const std::vector<std::string> &lines, bool sync) {
    const std::string temp = path + ".tmp";
    std::string text;
    for (const std::string &line : lines) {
        text += line;
        text += '\n';
    }
    // The temporary name is fixed per table; O_TRUNC discards anything a failed earlier write left
    // there.
    Fd fd(open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd.get() < 0) return errno_status(errno);
    // The O_CREAT mode applies only on creation and is masked by umask, so fchmod forces 0600 on a
    // reused or masked file.
    tbs_status_t status = fchmod(fd.get(), 0600) == 0 ? write_all(fd.get(), text) : errno_status(errno);
    if (status == TBS_ST_OK && sync && fsync(fd.get()) != 0) status = errno_status(errno);
    // Closing through release reports a close error and keeps the destructor from closing a second
    // time.
    if (status == TBS_ST_OK && close(fd.release()) != 0) status = errno_status(errno);
    // rename replaces the table in one step, so a reader sees either the old lines or the new
    // ones.
    if (status == TBS_ST_OK && rename(temp.c_str(), path.c_str()) != 0) status = errno_status(errno);
    // On any failure the original table is untouched and only the temporary file is removed.
    if (status != TBS_ST_OK) unlink(temp.c_str());
    return status;
}

}  // namespace

// Uses upper-case hex digits. For example, "a b%" becomes "a%20b%25".
std::string escape(std::string_view text) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (needs_escape(c)) {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 0xf];
        } else {
            out += ch;
        }
    }
    return out;
}

std::optional<std::string> unescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // A '%' needs two following characters, so "%4" at the end is rejected.
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hex_value(text[i + 1]);
        const int low = hex_value(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        const char decoded = static_cast<char>(high * 16 + low);
        // "%00" is rejected, so an unescaped result never contains a NUL.
        if (decoded == '\0') return std::nullopt;
        out += decoded;
        i += 2;
    }
    return out;
}

// Splits on spaces and tabs only, and runs of them count as one separator. A blank line yields no
// words. The views point into line, which must outlive them.
std::vector<std::string_view> split_words(std::string_view line) {
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        const size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

// Keys and values are both escaped, and an empty value appears as "key=". For example, {host, "a
// b"} becomes "host=a%20b".
std::string format_fields(const Fields &fields) {
    std::string line;
    for (const Field &field : fields) {
        if (!line.empty()) line += ' ';
        line += escape(field.key);
        line += '=';
        line += escape(field.value);
    }
    return line;
}

// Splits each word at its first '='; "=x" gives an empty key. On a false return, out keeps the
// fields parsed before the bad word.
bool parse_fields(const std::vector<std::string_view> &words, Fields &out) {
    out.clear();
    for (const std::string_view word : words) {
        const size_t equals = word.find('=');
        if (equals == std::string_view::npos) return false;
        auto key = unescape(word.substr(0, equals));
        auto value = unescape(word.substr(equals + 1));
        if (!key || !value) return false;
        out.push_back({std::move(*key), std::move(*value)});
    }
    return true;
}

// Linear scan, so with duplicate keys the first one wins. The pointer stays valid only while
// fields is unchanged.
const std::string *find_field(const Fields &fields, std::string_view key) {
    for (const Field &field : fields) {
        if (field.key == key) return &field.value;
    }
    return nullptr;
}

tbs_status_t read_table(const char *dir, const char *name, std::vector<std::string> &lines) {
    std::string dir_path;
    tbs_status_t status = table_dir(dir, dir_path);
    if (status != TBS_ST_OK) return status;
    // lock is declared before the read, so the shared lock is still held while read_lines runs and
    // is dropped at return.
    Fd lock;
    status = lock_dir(dir_path, LOCK_SH, lock);
    if (status != TBS_ST_OK) return status;
    return read_lines(dir_path + "/" + name, lines);
}

tbs_status_t edit_table(const char *dir, const char *name,
                        const std::function<tbs_status_t(std::vector<std::string> &lines)> &edit, bool sync) {
    std::string dir_path;
    tbs_status_t status = table_dir(dir, dir_path);
    if (status != TBS_ST_OK) return status;
    Fd lock;
    status = lock_dir(dir_path, LOCK_EX, lock);
    if (status != TBS_ST_OK) return status;
    const std::string path = dir_path + "/" + name;
    std::vector<std::string> lines;
    status = read_lines(path, lines);
    if (status != TBS_ST_OK) return status;
    // The copy lets an edit that changes nothing skip the rewrite and the fsync.
    const std::vector<std::string> before = lines;
    status = edit(lines);
    // A failing callback returns its status with the table unwritten; the lock is released on
    // return.
    if (status != TBS_ST_OK || lines == before) return status;
    // The write happens while the exclusive lock is still held, so no reader sees the temporary
    // state.
    return write_lines(path, lines, sync);
}

std::string uuid_text(const tbs_uuid_t &uuid) {
    char text[TBS_ID_STR_SIZE];
    return tbs_uuid_to_str(&uuid, text);
}

bool parse_uuid(std::string_view text, tbs_uuid_t &out) {
    tbs_uuid_t parsed;
    // Parsing goes into a local first, so out is left untouched when the text is rejected.
    if (tbs_str_to_uuid(std::string(text).c_str(), &parsed) != TBS_ST_OK) return false;
    out = parsed;
    return true;
}

bool uuid_is_null(const tbs_uuid_t &uuid) { return tbs_uuid_eq(&uuid, &TBS_UUID_NULL) != 0; }

tbs_status_t copy_out(std::string_view text, size_t size, char *buffer) {
    if (buffer == nullptr) return TBS_ST_INVALID_ARG;
    // A non-zero result from the bounded copy is reported as name-too-long.
    return strutl_ncpy_buf(size, buffer, text.data(), text.size()) == 0 ? TBS_ST_OK : TBS_ST_NAME_TOO_LONG;
}

bool hosts_equal(std::string_view a, std::string_view b) {
    // Each view is copied into a std::string to get the NUL-terminated strings the C call needs.
    return fileutl_hostnames_equal(std::string(a).c_str(), std::string(b).c_str()) != 0;
}

}  // namespace xdrlib
