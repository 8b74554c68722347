/*
 * Stores small text values as files named by key under a directory that ks_home_path resolves, and
 * reads them back. write_journal takes a process-wide mutex, skips the write when the file already
 * holds the value, and otherwise writes a ".tmp" file next to it and renames that over the file.
 * The mutex is needed because every writer of a key uses the same temporary name. read_journal
 * reads the whole file without locking.
 */
#include "standin/journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <mutex>
#include <sstream>

#include "kssvclib/ks_home.h"

namespace standin {
namespace {

/* One writer at a time: they share the temporary name. */
std::mutex journal_mutex;

/* True when the file holds exactly `value`. */
bool holds(const std::string &file, const std::string &value) {
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return false;
    }
    // One byte more than the value is read so that a longer file shows up: for value "abc" and
    // file "abcd", done reaches 4 and the comparison fails.
    std::string text(value.size() + 1, '\0');
    std::size_t done = 0;
    for (;;) {
        const ssize_t got = read(fd, text.data() + done, text.size() - done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
        if (done == text.size()) {
            break;  // longer than the value
        }
    }
    close(fd);
    return done == value.size() && text.compare(0, done, value) == 0;
}

bool write_file(const std::string &file, const std::string &value) {
    // The file is truncated, created with mode 0600, and not opened through a symbolic link.
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return false;
    }
    std::size_t done = 0;
    while (done < value.size()) {
        const ssize_t wrote = write(fd, value.data() + done, value.size() - done);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            break;
        }
        done += static_cast<std::size_t>(wrote);
    }
    // Success needs both a clean close and every byte written.
    return close(fd) == 0 && done == value.size();
}

}  // namespace

void write_journal(const std::string &directory, const std::string &key, const std::string &value) {
    char path[4096];
    if (ks_home_path(path, sizeof path, directory.c_str()) != 0) return;
    const std::string file = std::string(path) + "/" + key;
    std::lock_guard lock(journal_mutex);
    // Most calls repeat the last value: a file that holds it is left as it is.
    if (holds(file, value)) return;
    const std::string temporary = file + ".tmp";
    bool written = write_file(temporary, value);
    // A missing directory is created once, with mode 0700, and the write is retried; parent
    // directories are not created.
    if (!written && errno == ENOENT && mkdir(path, 0700) == 0) written = write_file(temporary, value);
    // rename replaces the file in one step, so a reader sees the old value or the new one; a
    // failed write or rename removes the temporary file.
    if (!written || rename(temporary.c_str(), file.c_str()) != 0) unlink(temporary.c_str());
}

std::string read_journal(const std::string &directory, const std::string &key) {
    char path[4096];
    if (ks_home_path(path, sizeof path, (directory + "/" + key).c_str()) != 0) return {};
    // A missing file, like a path that cannot be resolved, gives an empty string.
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace standin
