// The stand-in driver's state files and string arguments.
#include "vvfs_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "kssvclib/fileutl.h"
#include "kssvclib/ks_home.h"
#include "tbssvclib/tbs_msg.h"
#include "vvfs_mount_table.h"

namespace vvfsx {
namespace {

// Makes the file's directory (owner only).
int make_parent(const std::string &path) {
    // The parent is everything before the last slash, so "/h/vvfs/tags" gives "/h/vvfs"; a bare
    // name or a file directly under "/" has no parent to make and returns 0.
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return 0;
    const std::string parent = path.substr(0, slash);
    struct stat status{};
    // An existing parent ends the recursion. Otherwise its own parent is made first, so the
    // missing levels are created from the top down.
    if (stat(parent.c_str(), &status) == 0) return 0;
    if (const int error = make_parent(parent); error != 0) return error;
    // EEXIST counts as success, since the directory may appear between the stat and the mkdir. The
    // result is an errno value, not a status.
    return mkdir(parent.c_str(), 0700) == 0 || errno == EEXIST ? 0 : errno;
}

// Writes text to path, adding the caller's flags: O_TRUNC when a whole table is written, O_APPEND
// when a line is appended. A file it creates gets mode 0600, subject to the umask.
tbs_status_t write_all(const std::string &path, const std::string &text, int flags) {
    if (const int error = make_parent(path); error != 0) return tbs_errno2status(error);
    const int fd = open(path.c_str(), flags | O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return tbs_errno2status(errno);
    std::string_view rest = text;
    // Loops because write may store fewer bytes than asked. EINTR retries the write. A zero or
    // negative count saves errno before close can change it, then fails.
    while (!rest.empty()) {
        const ssize_t written = write(fd, rest.data(), rest.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            const int error = errno;
            close(fd);
            return tbs_errno2status(error);
        }
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
    // An error from close is reported too, as a write error may only show there.
    return close(fd) == 0 ? TBS_ST_OK : tbs_errno2status(errno);
}

tbs_status_t home_path(const char *name, std::string &path) {
    char buffer[FILEUTL_MAX_PNAME];
    if (ks_home_path(buffer, sizeof buffer, name) != 0) return TBS_ST_NAME_TOO_LONG;
    path = buffer;
    return TBS_ST_OK;
}

}  // namespace

tbs_status_t write_home_table(const char *name, const std::string &text) {
    std::string path;
    if (const tbs_status_t status = home_path(name, path); status != TBS_ST_OK) return status;
    // The text goes to "<path>.tmp" and is then renamed over path, so a reader sees either the old
    // table or the new one, not a half-written file. When the rename fails, the temporary file is
    // removed.
    const std::string temporary = path + ".tmp";
    if (const tbs_status_t status = write_all(temporary, text, O_TRUNC); status != TBS_ST_OK) return status;
    if (rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        unlink(temporary.c_str());
        return tbs_errno2status(error);
    }
    return TBS_ST_OK;
}

tbs_status_t append_home_line(const char *name, const std::string &line) {
    std::string path;
    if (const tbs_status_t status = home_path(name, path); status != TBS_ST_OK) return status;
    return write_all(path, line + "\n", O_APPEND);
}

void remove_home_file(const char *name) {
    std::string path;
    // A path that cannot be built and a failed unlink are both ignored, so an absent file is no
    // error.
    if (home_path(name, path) == TBS_ST_OK) unlink(path.c_str());
}

bool string_arg(const vvfs_strbuf_t &arg, std::string &text) {
    // len < size keeps the len + 1 scanned bytes inside the buffer, and memchr must find its first
    // NUL exactly at buf[len]. With size 4 and len 3, "abc\0" passes, while "a\0c\0" fails on its
    // embedded NUL.
    if (arg.buf == nullptr || arg.len >= arg.size || std::memchr(arg.buf, '\0', arg.len + 1) != arg.buf + arg.len) {
        return false;
    }
    text.assign(arg.buf, arg.len);
    // A tab or line end would split a record of the tab-separated tables, and the text must also
    // pass field_fits.
    return text.find_first_of("\t\r\n") == std::string::npos && field_fits(text);
}

}  // namespace vvfsx
