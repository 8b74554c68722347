/*
 * Reports the host name and the effective user's login name, group name and full name, and flushes
 * a stdio stream through to the disk. Each name is looked up on the first call and kept in a
 * function-local static for the rest of the process, so later calls return the same pointer. The
 * user and group names come from reentrant passwd and group lookups run through one helper that
 * grows its buffer as needed. A lookup that fails, or finds nothing, yields a null pointer rather
 * than an empty string.
 */
#include "kssvclib/sysutl.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

namespace {

// The returned pointer points into the caller's static optional, so it stays valid for the rest of
// the process.
const char *text_or_null(const std::optional<std::string> &text) {
    return text ? text->c_str() : nullptr;
}

std::optional<std::string> read_host_name() {
    char name[256] = {};
    // Passing one byte less than the array leaves the last zero in place as a terminator, even if
    // a truncated name comes back unterminated.
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') {
        return std::nullopt;
    }
    std::string host(name);
    // Keeps only the first label: "build7.lab.example" gives "build7"; with no dot, find returns
    // npos and substr keeps the whole name.
    return host.substr(0, host.find('.'));
}

// Reads a password or group record through a *_r lookup, growing the buffer until the record
// fits, and hands it to extract.
template <class Record, class Lookup, class Extract>
std::optional<std::string> read_entry(int size_name, Lookup lookup, Extract extract) {
    const long hint = sysconf(size_name);
    // Starts from the sysconf hint, or 1024 when sysconf reports no limit or an error (a value of
    // 0 or less).
    std::vector<char> buffer(hint > 0 ? static_cast<size_t>(hint) : 1024);
    for (;;) {
        Record record{};
        Record *found = nullptr;
        const int error = lookup(&record, buffer.data(), buffer.size(), &found);
        // Doubles the buffer on ERANGE up to 1 MiB (1024, 2048, … 1048576); past that, the ERANGE
        // reaches the check below and yields nullopt.
        if (error == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        // A missing entry gives error 0 with found null, so both are checked.
        if (error != 0 || found == nullptr) {
            return std::nullopt;
        }
        // The record's string fields point into buffer, so extract runs while buffer is alive and
        // copies what it needs into a std::string.
        return extract(record);
    }
}

int lookup_user(struct passwd *record, char *buffer, size_t size, struct passwd **found) {
    return getpwuid_r(geteuid(), record, buffer, size, found);
}

int lookup_group(struct group *record, char *buffer, size_t size, struct group **found) {
    return getgrgid_r(getegid(), record, buffer, size, found);
}

std::optional<std::string> read_login_name() {
    return read_entry<struct passwd>(_SC_GETPW_R_SIZE_MAX, lookup_user,
                                     [](const struct passwd &user) -> std::optional<std::string> {
                                         return std::string(user.pw_name);
                                     });
}

std::optional<std::string> read_full_name() {
    return read_entry<struct passwd>(_SC_GETPW_R_SIZE_MAX, lookup_user,
                                     [](const struct passwd &user) -> std::optional<std::string> {
                                         std::string gecos = user.pw_gecos != nullptr ? user.pw_gecos : "";
                                         // Keeps the GECOS text before the first comma: "Build
                                         // Agent,Room 4" gives "Build Agent"; with no comma, find
                                         // gives npos and min keeps the full size.
                                         gecos.resize(std::min(gecos.size(), gecos.find(',')));
                                         // An empty GECOS field, or one that begins with a comma,
                                         // counts as no full name.
                                         if (gecos.empty()) {
                                             return std::nullopt;
                                         }
                                         return gecos;
                                     });
}

std::optional<std::string> read_group_name() {
    return read_entry<struct group>(_SC_GETGR_R_SIZE_MAX, lookup_group,
                                    [](const struct group &group) -> std::optional<std::string> {
                                        return std::string(group.gr_name);
                                    });
}

}  // namespace

extern "C" {

const char *sysutl_myhostname(void) {
    // Initialised once, on the first call; a later change of host name is not seen.
    static const std::optional<std::string> name = read_host_name();
    return text_or_null(name);
}

const char *sysutl_myloginname(void) {
    // The effective uid is read only at this first call, so a later seteuid does not change the
    // cached name.
    static const std::optional<std::string> name = read_login_name();
    return text_or_null(name);
}

const char *sysutl_mygroupname(void) {
    static const std::optional<std::string> name = read_group_name();
    return text_or_null(name);
}

const char *sysutl_myfullname(void) {
    static const std::optional<std::string> name = read_full_name();
    return text_or_null(name);
}

// Returns -4 with errno EBADF for a null stream, and -4 if either step fails; fflush moves the
// stdio buffer into the descriptor first, so the fsync covers it.
int sysutl_fsync_fptr(FILE *file) {
    if (file == nullptr) {
        errno = EBADF;
        return -4;
    }
    if (fflush(file) != 0 || fsync(fileno(file)) != 0) {
        return -4;
    }
    return 0;
}

}  // extern "C"
