// Identity files of a storage directory and the ownership check.
#include "kssvclib/server_ids.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "kssvclib/fileutl.h"

namespace {

constexpr const char *kIdentityFile = "identity.sd";
constexpr const char *kGroupsFile = "groups.sd";
// Longer lines cannot hold a SID.
constexpr std::size_t kLineMax = CREDUTL_SID_STR_SIZE;

std::string host_path(const char *path) {
    std::string text = path;
    for (char &c : text) {
        if (c == '\\') c = '/';
    }
    return text;
}

int fail(int error) {
    errno = error;
    return FILEUTL_ERRNO_FAILURE;
}

// Storage directories whose group list this process has opened to changes.
struct OpenGroupLists {
    std::mutex lock;
    std::set<std::string> paths;
};

OpenGroupLists &open_group_lists() {
    static OpenGroupLists lists;
    return lists;
}

// The key must match what server_allow_add_group_id stored, so "a\b" and "a/b" match, but a
// trailing slash makes a different key.
bool group_list_open(const std::string &directory) {
    OpenGroupLists &lists = open_group_lists();
    std::lock_guard<std::mutex> guard(lists.lock);
    return lists.paths.count(directory) != 0;
}

// Applies edit (a credutl group-list edit) to the group list of path's identity and writes
// the identity back when it changed.
int edit_group_list(const char *path, const credutl_sid_t *group,
                    tbs_status_t (*edit)(credutl_sid_credentials_t *, const credutl_sid_t *)) {
    if (path == nullptr || *path == '\0' || group == nullptr || credutl_sid_is_usable(group) == 0) {
        return fail(EINVAL);
    }
    // A directory that has not been opened through server_allow_add_group_id is refused with
    // EPERM.
    if (!group_list_open(host_path(path))) return fail(EPERM);
    credutl_sid_credentials_t identity{};
    if (server_get_ids(path, &identity) != 0) return FILEUTL_ERRNO_FAILURE;
    const uint32_t before = identity.group_count;
    // Any failure of the edit is reported as E2BIG.
    if (edit(&identity, group) != TBS_ST_OK) return fail(E2BIG);
    // Files are rewritten only when the group count changed, so an edit that leaves the count the
    // same writes nothing.
    return identity.group_count == before ? 0 : server_set_ids(path, &identity);
}

// The SIDs of a file, one a line; false with errno set (ENOENT for a missing file).
bool read_sids(const std::string &path, std::vector<credutl_sid_t> &sids) {
    std::ifstream in(path);
    if (!in) {
        // Callers clear errno first, so a stream that failed without setting errno is reported as
        // EIO and never as ENOENT.
        if (errno == 0) errno = EIO;
        return false;
    }
    std::string line;
    while (std::getline(in, line)) {
        // Blank lines are skipped, so an empty file gives an empty list.
        if (line.empty()) continue;
        credutl_sid_t sid{};
        if (line.size() >= kLineMax || credutl_str_to_sid(line.c_str(), &sid) != TBS_ST_OK) {
            errno = EINVAL;
            return false;
        }
        sids.push_back(sid);
    }
    if (in.bad()) {
        errno = EIO;
        return false;
    }
    return true;
}

// Writes the SIDs to path through path + ".tmp", mode 0444; false with errno set.
bool write_sids(const std::string &path, const credutl_sid_t *sids, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        char sid[CREDUTL_SID_STR_SIZE];
        if (credutl_sid_to_str(&sids[i], sid, sizeof sid) != TBS_ST_OK) {
            errno = EINVAL;
            return false;
        }
        text += sid;
        text += '\n';
    }
    const std::string temporary = path + ".tmp";
    // An old temporary file is removed first, since it would have mode 0444 and reopening it for
    // writing could fail.
    unlink(temporary.c_str());
    std::FILE *file = std::fopen(temporary.c_str(), "w");
    if (file == nullptr) return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    int error = ok ? 0 : errno;
    if (std::fclose(file) != 0 && ok) {
        ok = false;
        error = errno;
    }
    // Read-only permissions are set before the rename, and rename replaces the target in one step,
    // so readers see either the old list or the new one.
    if (ok && (chmod(temporary.c_str(), 0444) != 0 || rename(temporary.c_str(), path.c_str()) != 0)) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        // The saved errno is restored after the cleanup unlink, which may overwrite it.
        unlink(temporary.c_str());
        errno = error;
    }
    return ok;
}

}  // namespace

extern "C" int server_get_ids(const char *path, credutl_sid_credentials_t *credentials) {
    if (credentials == nullptr) return fail(EINVAL);
    *credentials = credutl_sid_credentials_t{};
    if (path == nullptr || *path == '\0') return fail(EINVAL);
    const std::string directory = host_path(path);
    std::vector<credutl_sid_t> identity;
    errno = 0;
    if (!read_sids(directory + "/" + kIdentityFile, identity)) {
        // Without an identity file, the directory's own owner and group become the SIDs and there
        // are no extra groups.
        if (errno != ENOENT) return FILEUTL_ERRNO_FAILURE;
        struct stat status{};
        if (stat(directory.c_str(), &status) != 0) return FILEUTL_ERRNO_FAILURE;
        credutl_uid_to_sid(status.st_uid, &credentials->user);
        credutl_gid_to_sid(status.st_gid, &credentials->group);
        return 0;
    }
    // The identity file must hold exactly two SIDs: the user, then the group.
    if (identity.size() != 2) return fail(EINVAL);
    std::vector<credutl_sid_t> groups;
    errno = 0;
    // A missing groups file means zero groups; any other read failure is an error.
    if (!read_sids(directory + "/" + kGroupsFile, groups) && errno != ENOENT) return FILEUTL_ERRNO_FAILURE;
    if (groups.size() > CREDUTL_MAX_SID_GROUPS) return fail(EINVAL);
    credentials->user = identity[0];
    credentials->group = identity[1];
    credentials->group_count = static_cast<uint32_t>(groups.size());
    for (std::size_t i = 0; i < groups.size(); ++i) credentials->groups[i] = groups[i];
    return 0;
}

extern "C" int server_set_ids(const char *path, const credutl_sid_credentials_t *credentials) {
    if (path == nullptr || *path == '\0' || credentials == nullptr ||
        credentials->group_count > CREDUTL_MAX_SID_GROUPS) {
        return fail(EINVAL);
    }
    const std::string directory = host_path(path);
    const credutl_sid_t identity[] = {credentials->user, credentials->group};
    // The identity file is written before the groups file, so if the groups write fails the
    // identity file has already been replaced.
    if (!write_sids(directory + "/" + kIdentityFile, identity, 2) ||
        !write_sids(directory + "/" + kGroupsFile, credentials->groups, credentials->group_count)) {
        return FILEUTL_ERRNO_FAILURE;
    }
    return 0;
}

// The flag is ignored.
extern "C" int server_set_ids_flag(const char *path, const credutl_sid_credentials_t *credentials, int) {
    return server_set_ids(path, credentials);
}

// Reads the identity and writes it back, so a directory without identity files gets them, filled
// from its owner and group.
extern "C" int server_save_ids_flag(const char *path, int) {
    credutl_sid_credentials_t owner{};
    if (const int status = server_get_ids(path, &owner); status != 0) return status;
    return server_set_ids(path, &owner);
}

extern "C" int server_check_fsobj_protections(const char *path, const credutl_sid_credentials_t *credentials,
                                              int mode, int *correct, int) {
    if (path == nullptr || credentials == nullptr || correct == nullptr) return fail(EINVAL);
    *correct = 0;
    struct stat status{};
    if (stat(host_path(path).c_str(), &status) != 0) return FILEUTL_ERRNO_FAILURE;
    credutl_credentials_t ids{};
    // Credentials that cannot be turned into a uid and gid return success with *correct left at 0.
    if (credutl_sid_credentials_to_credentials(credentials, &ids) != TBS_ST_OK) return 0;
    const bool owner = status.st_uid == static_cast<uid_t>(ids.uid) && status.st_gid == static_cast<gid_t>(ids.gid);
    // mode -1 skips the mode check; otherwise the permission, setuid, setgid and sticky bits must
    // all match, so 0755 and 04755 differ.
    const bool protections = mode == -1 || (status.st_mode & 07777) == (static_cast<unsigned>(mode) & 07777);
    *correct = owner && protections ? 1 : 0;
    return 0;
}

// Returns 1 with *taken set on success and 0 with errno on failure, unlike the
// FILEUTL_ERRNO_FAILURE convention used elsewhere here.
extern "C" int server_take_ownership(const char *path, int *taken) {
    if (taken != nullptr) *taken = 0;
    if (path == nullptr || *path == '\0' || taken == nullptr) {
        errno = EINVAL;
        return 0;
    }
    if (credutl_is_privileged(nullptr) == 0) {
        errno = EPERM;
        return 0;
    }
    const std::string directory = host_path(path);
    struct stat status{};
    if (stat(directory.c_str(), &status) != 0) return 0;
    // chown is called only when the owner or group differs from the effective ids.
    if ((status.st_uid != geteuid() || status.st_gid != getegid()) &&
        chown(directory.c_str(), geteuid(), getegid()) != 0) {
        return 0;
    }
    *taken = 1;
    return 1;
}

extern "C" int server_allow_add_group_id(const char *path, int flag) {
    if (path == nullptr || *path == '\0') return fail(EINVAL);
    OpenGroupLists &lists = open_group_lists();
    std::lock_guard<std::mutex> guard(lists.lock);
    // A nonzero flag opens the directory's group list to changes and zero closes it; repeating
    // either is harmless because the set holds each path once.
    if (flag != 0) {
        lists.paths.insert(host_path(path));
    } else {
        lists.paths.erase(host_path(path));
    }
    return 0;
}

extern "C" int server_add_group_id(const char *path, const credutl_sid_t *group) {
    return edit_group_list(path, group, credutl_add_group_sid_to_group_list);
}

extern "C" int server_remove_group_id(const char *path, const credutl_sid_t *group) {
    return edit_group_list(path, group, credutl_remove_group_sid_from_group_list);
}
