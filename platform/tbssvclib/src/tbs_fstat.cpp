/*
 * Bridges host stat data and the library's file-status forms. tbs_get_fstat_db stats a path, first
 * turning system-style names into host paths, and fills a db record with owner and group SIDs,
 * masked mode bits and microsecond times. Converters move fields between the db form, the full
 * form (sharing one copier) and the older POSIX-id form, which maps SIDs to numeric ids and back.
 * Formatters write these records as labelled text lines into a caller buffer. tbs_access_fstat
 * derives rwx bits from the mode for given or current credentials.
 */
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <cinttypes>
#include <string>

#include "kssvclib/date.h"
#include "tbssvclib/tbs_access.h"
#include "tbssvclib/tbs_fstat.h"
#include "tbssvclib/tbs_fstat_fmt.h"

#include "kssvclib/fileutl.h"

namespace {

// Devices, FIFOs, sockets and other kinds all report TBS_FTYPE_NONE.
tbs_ftype_t ftype_of(mode_t mode) {
    if (S_ISREG(mode)) return TBS_FTYPE_FILE;
    if (S_ISDIR(mode)) return TBS_FTYPE_DIR;
    if (S_ISLNK(mode)) return TBS_FTYPE_SYMLINK;
    return TBS_FTYPE_NONE;
}

// Nanoseconds are truncated, not rounded: 1999 ns becomes 1 us.
struct timeval to_timeval(const struct timespec &time) {
    struct timeval value {};
    value.tv_sec = time.tv_sec;
    value.tv_usec = time.tv_nsec / 1000;
    return value;
}

// The umask is read from /proc so that no other thread sees it changed; the set-and-restore
// fallback is only for a system without that line.
mode_t process_umask() {
    if (FILE *status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        unsigned int mask = 0;
        bool found = false;
        while (std::fgets(line, sizeof line, status) != nullptr) {
            // %o reads octal, and the space in the format matches the tab, so "Umask:\t0022" gives
            // 18 (octal 022).
            if (std::sscanf(line, "Umask: %o", &mask) == 1) {
                found = true;
                break;
            }
        }
        std::fclose(status);
        if (found) return static_cast<mode_t>(mask);
    }
    mode_t mask = umask(022);
    umask(mask);
    return mask;
}

}  // namespace

// Returns 0 on success, or -1 with the cause in *error_number when that pointer is given.
// TBS_FSTAT_NOFOLLOW uses lstat, so a symbolic link reports itself rather than its target.
extern "C" int tbs_get_fstat_db(const char *path, int flag, tbs_fstat_db_t *out, int *error_number) {
    if (error_number != nullptr) *error_number = 0;
    if (path == nullptr || out == nullptr) {
        if (error_number != nullptr) *error_number = EINVAL;
        return -1;
    }
    // The system's pathname forms ("\" joins, drive letters) reach the host as "/" paths.
    char host[FILEUTL_MAX_PNAME];
    if (std::strchr(path, '\\') != nullptr || fileutl_is_drive_style(path) != 0) {
        if (fileutl_absobjpn(path, sizeof host, host) != TBS_ST_OK) {
            // Conversion failures that leave errno at 0 are reported as ENAMETOOLONG.
            if (error_number != nullptr) *error_number = errno != 0 ? errno : ENAMETOOLONG;
            return -1;
        }
        path = host;
    }
    struct stat status {};
    int result = flag == TBS_FSTAT_NOFOLLOW ? lstat(path, &status) : stat(path, &status);
    if (result != 0) {
        if (error_number != nullptr) *error_number = errno;
        return -1;
    }
    // Zeroed first, so fields not set below, such as the spare words, are always 0.
    std::memset(out, 0, sizeof *out);
    out->type = ftype_of(status.st_mode);
    out->mode = tbs_mode_t_to_fmode_t(status.st_mode);
    out->nlink = static_cast<uint32_t>(status.st_nlink);
    credutl_uid_to_sid(status.st_uid, &out->owner);
    credutl_gid_to_sid(status.st_gid, &out->group);
    out->size = static_cast<uint64_t>(status.st_size);
    out->atime = to_timeval(status.st_atim);
    out->mtime = to_timeval(status.st_mtim);
    out->ctime = to_timeval(status.st_ctim);
    return 0;
}

namespace {

// The fields the two forms share, copied one by one (the layouts differ by the role map).
template <class From, class To>
void copy_common(const From &in, To &out) {
    // Both directions zero the whole target before copying, so any field present in only one form
    // comes out as 0.
    out.type = in.type;
    out.mode = in.mode;
    out.nlink = in.nlink;
    out.spare1 = in.spare1;
    out.owner = in.owner;
    out.group = in.group;
    out.spare2 = in.spare2;
    out.size = in.size;
    out.first_time_word = in.first_time_word;
    out.first_time = in.first_time;
    out.spare3 = in.spare3;
    out.spare4 = in.spare4;
    out.atime = in.atime;
    out.mtime = in.mtime;
    out.ctime = in.ctime;
}

}  // namespace

extern "C" void tbs_fstat_cvt_to_full(const tbs_fstat_db_t *in, tbs_fstat_full_t *out) {
    *out = tbs_fstat_full_t{};
    copy_common(*in, *out);
}

extern "C" void tbs_fstat_cvt_from_full(const tbs_fstat_full_t *in, tbs_fstat_db_t *out) {
    *out = tbs_fstat_db_t{};
    copy_common(*in, *out);
}

namespace {

// The POSIX id a SID of the kind (1 user, 2 group) names, or the older form's nobody.
int32_t posix_id_of(const credutl_sid_t &sid, unsigned kind) {
    char text[CREDUTL_SID_STR_SIZE];
    if (credutl_sid_to_str(&sid, text, sizeof text) != TBS_ST_OK) return TBS_FSTAT_ID_NOBODY;
    unsigned found_kind = 0;
    unsigned long id = 0;
    int end = 0;
    if (std::sscanf(text, "S-1-22-%u-%lu%n", &found_kind, &id, &end) != 2 || text[end] != '\0' ||
        found_kind != kind || id > 0x7FFFFFFFul || id == 65534) {
        return TBS_FSTAT_ID_NOBODY;
    }
    return static_cast<int32_t>(id);
}

}  // namespace

extern "C" void tbs_fstat_cvt_to_db(const tbs_fstat_t *in, int /*flag*/, tbs_fstat_db_t *out) {
    *out = tbs_fstat_db_t{};
    out->type = in->type;
    out->mode = in->mode;
    out->nlink = in->nlink;
    // Negative ids have no SID and map to the nobody user or nobody group SID.
    if (in->uid < 0) {
        out->owner = CREDUTL_SID_NOBODY;
    } else {
        credutl_uid_to_sid(static_cast<uid_t>(in->uid), &out->owner);
    }
    if (in->gid < 0) {
        out->group = CREDUTL_SID_NOBODY_GROUP;
    } else {
        credutl_gid_to_sid(static_cast<gid_t>(in->gid), &out->group);
    }
    out->size = in->size;
    out->atime = in->atime;
    out->mtime = in->mtime;
    out->ctime = in->ctime;
}

extern "C" void tbs_fstat_cvt_from_db(const tbs_fstat_db_t *in, int /*flag*/, tbs_fstat_t *out) {
    *out = tbs_fstat_t{};
    out->type = in->type;
    out->mode = in->mode;
    out->nlink = in->nlink;
    out->uid = posix_id_of(in->owner, 1);
    out->gid = posix_id_of(in->group, 2);
    // Sizes over 32 bits are clamped, e.g. 5 GiB becomes 4294967295.
    out->size = in->size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(in->size);
    out->atime = in->atime;
    out->mtime = in->mtime;
    out->ctime = in->ctime;
}

extern "C" mode_t tbs_fmode_t_to_mode_t(tbs_fmode_t mode) { return static_cast<mode_t>(mode & TBS_FMODE_MASK); }

extern "C" tbs_fmode_t tbs_mode_t_to_fmode_t(mode_t mode) { return static_cast<tbs_fmode_t>(mode) & TBS_FMODE_MASK; }

// Removes the process umask bits, e.g. 0666 with umask 022 gives 0644. is_dir does not change the
// result.
extern "C" tbs_fmode_t tbs_umask_fmode(tbs_fmode_t mode, int /*is_dir*/) {
    return mode & ~static_cast<tbs_fmode_t>(process_umask()) & TBS_FMODE_MASK;
}

extern "C" tbs_fmode_t tbs_fmode_make_writable(tbs_fmode_t mode) { return mode | S_IWUSR; }

extern "C" const char *tbs_ftype_to_str(tbs_ftype_t type) {
    switch (type) {
    case TBS_FTYPE_FILE:
        return "file";
    case TBS_FTYPE_DIR:
        return "directory";
    case TBS_FTYPE_SYMLINK:
        return "symbolic link";
    default:
        return "none";
    }
}

namespace {

std::string owner_text(const credutl_sid_t &sid) {
    char text[CREDUTL_SID_STR_SIZE];
    // An unset SID, or one that fails to convert, shows as "none".
    if (!credutl_sid_is_set(&sid) || credutl_sid_to_str(&sid, text, sizeof text) != TBS_ST_OK) return "none";
    return text;
}

// The text of the items the two forms share around owner and group, into buffer.
tbs_status_t format_fstat(tbs_ftype_t type, tbs_fmode_t mode, const std::string &owner, const std::string &group,
                          uint64_t size, const struct timeval *times[3], char *buffer, const char *links = nullptr) {
    if (buffer == nullptr) return TBS_ST_INVALID_ARG;
    char mode_text[16];
    std::snprintf(mode_text, sizeof mode_text, "%04o", static_cast<unsigned>(mode & TBS_FMODE_MASK));
    char size_text[24];
    std::snprintf(size_text, sizeof size_text, "%" PRIu64, size);
    std::string text = std::string("type= ") + tbs_ftype_to_str(type) + "\nmode= " + mode_text + "\nowner= " + owner +
                       "\ngroup= " + group + "\nsize= " + size_text;
    if (links != nullptr) text += std::string("\nlinks= ") + links;
    static constexpr const char *kTimeLabels[3] = {"atime", "mtime", "ctime"};
    for (int i = 0; i < 3; ++i) {
        char token[DATE_FMT_TOKEN_UTC_SIZE];
        text += std::string("\n") + kTimeLabels[i] + "= " + date_fmt_token_utc(times[i]->tv_sec, token);
    }
    if (text.size() >= TBS_FSTAT_TEXT_SIZE) {
        buffer[0] = '\0';
        return TBS_ST_NAME_TOO_LONG;
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return TBS_ST_OK;
}

}  // namespace

extern "C" tbs_status_t tbs_format_fstat(const tbs_fstat_t *fstat, char *buffer) {
    if (fstat == nullptr) return TBS_ST_INVALID_ARG;
    const struct timeval *times[3] = {&fstat->atime, &fstat->mtime, &fstat->ctime};
    // The older form has no SIDs, so owner and group print as numbers.
    return format_fstat(fstat->type, fstat->mode, std::to_string(fstat->uid), std::to_string(fstat->gid), fstat->size,
                        times, buffer);
}

extern "C" tbs_status_t tbs_format_fstat_db(const tbs_fstat_db_t *fstat, char *buffer) {
    if (fstat == nullptr) return TBS_ST_INVALID_ARG;
    const struct timeval *times[3] = {&fstat->atime, &fstat->mtime, &fstat->ctime};
    return format_fstat(fstat->type, fstat->mode, owner_text(fstat->owner), owner_text(fstat->group), fstat->size, times,
                        buffer);
}

// Form 0 is the plain db text and form 1 adds the link count. Any other form is an invalid
// argument.
extern "C" tbs_status_t tbs_format_fstat_db_new(const tbs_fstat_db_t *fstat, char *buffer, int form) {
    if (form == 0) return tbs_format_fstat_db(fstat, buffer);
    if (fstat == nullptr || form != 1) return TBS_ST_INVALID_ARG;
    const struct timeval *times[3] = {&fstat->atime, &fstat->mtime, &fstat->ctime};
    const std::string links = std::to_string(fstat->nlink);
    return format_fstat(fstat->type, fstat->mode, owner_text(fstat->owner), owner_text(fstat->group), fstat->size, times,
                        buffer, links.c_str());
}

// Returns three bits: 4 read, 2 write, 1 execute. A privileged caller gets 7. A failed or null
// fstat, or credentials that cannot be fetched, gives 0. Only one class applies: owner, else
// group, else other. For example, mode 0754 gives 5 to a group member who is not the owner. An
// owner gets the owner bits even when the group bits grant more.
extern "C" int tbs_access_fstat(const tbs_fstat_db_t *fstat, const credutl_whole_credentials_t *credentials) {
    if (fstat == nullptr) return 0;
    if (credutl_is_privileged(credentials)) return 7;
    credutl_whole_credentials_t own{};
    const credutl_whole_credentials_t *caller = credentials;
    if (caller == nullptr) {
        if (credutl_get_whole_credentials(&own) != TBS_ST_OK) return 0;
        caller = &own;
    }
    const tbs_fmode_t mode = fstat->mode;
    int access = static_cast<int>(mode & 7);
    if (credutl_has_user(caller, &fstat->owner)) {
        access = static_cast<int>((mode >> 6) & 7);
    } else if (credutl_has_group_whole(caller, &fstat->group)) {
        access = static_cast<int>((mode >> 3) & 7);
    }
    // Only credentials fetched here are freed. Credentials passed in by the caller stay theirs.
    if (caller == &own) credutl_free_whole_credentials(&own);
    return access;
}
