// Remote-information data files of a VOB storage: writing, reading, listing and pruning.
#include "vobstorlib/vob_rinfo.h"

#include <sys/stat.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <string>

#include "kssvclib/credutl.h"
#include "kssvclib/date.h"
#include "kssvclib/imsg.h"
#include "kssvclib/stamp_files.h"
#include "ntcompatlib/unix_nt.h"
#include "ntcompatlib/unix_nt_dir.h"
#include "tbssvclib/tbs_ids.h"
#include "tbssvclib/tbs_msg.h"
#include "vobstorlib/map.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/utl.h"

// Identifier of the VOB-space data kind. kind_item maps it to storage item 23, and vob_rinfo_scrub
// groups its files by month.
extern "C" const tbs_uuid_t VOB_RINFO_VOB_SPACE = {
    {0x4a, 0x24, 0x42, 0x10, 0x0b, 0x8c, 0x11, 0xd2, 0x89, 0x0f, 0x00, 0x60, 0x97, 0x03, 0xfb, 0x7f}};
// Identifier of the derived-object-space data kind, mapped to storage item 24. vob_rinfo_scrub
// prunes all its files as one group.
extern "C" const tbs_uuid_t VOB_RINFO_DO_SPACE = {
    {0x50, 0xf8, 0x60, 0x90, 0x0b, 0x8c, 0x11, 0xd2, 0x89, 0x0f, 0x00, 0x60, 0x97, 0x03, 0xfb, 0x7f}};

namespace {

// Storage item of the administration directory. vob_rinfo_open_write makes it before the kind's
// own directory.
constexpr int kAdminItem = 22;
constexpr int kVobSpaceItem = 23;
constexpr int kDoSpaceItem = 24;
// One immediate try plus up to ten more, each after a one-second sleep.
constexpr int kAttempts = 11;

const imsg_msg_table_t *tbs_catalog() { return _tbs_cmsg_tbs_msg_table_adr(); }

void no_item_message(int item) {
    imsg_print(IMSG_ERROR, tbs_catalog(), IMSG_LITERAL, "Could not get pathname for storage item %d (%s).\n", item,
               utl_stg_item_to_str(item));
}

// The storage item's pathname (global form); false after a message.
bool item_path(vob_vob_h_t vobh, int item, std::string &path) {
    const char *name = nullptr;
    // The 0 third argument asks for the global form of the name. kind_directory asks for the leaf
    // form with 1.
    if (map_get_stg_item_name(vobh, item, 0, 0, &name) != TBS_ST_OK) {
        no_item_message(item);
        return false;
    }
    path = name;
    return true;
}

// The data kind's storage item, or 0 after the unknown-kind message.
int kind_item(const tbs_uuid_t *type) {
    // Any other type prints a message and yields 0, which every caller treats as failure.
    if (tbs_uuid_eq(type, &VOB_RINFO_VOB_SPACE)) return kVobSpaceItem;
    if (tbs_uuid_eq(type, &VOB_RINFO_DO_SPACE)) return kDoSpaceItem;
    char text[TBS_ID_STR_SIZE];
    imsg_print(IMSG_ERROR, tbs_catalog(), IMSG_LITERAL,
               "Unexpected error, remote info system called with unknown data type \"%s\".\n",
               tbs_uuid_to_str(type, text));
    return 0;
}

// The data kind's directory in the VOB at stg_pname, from the item's leaf form. false when
// the VOB cannot be found, a privileged caller is wanted and this one is not, the kind is
// unknown or the item has no name (these two after a message).
bool kind_directory(const char *stg_pname, const tbs_uuid_t *type, bool privileged, std::string &directory) {
    vob_vob_h_t vobh = nullptr;
    if (map_stg_pname_to_vobh(stg_pname, 0, 0, &vobh) != TBS_ST_OK) return false;
    // Only vob_rinfo_scrub asks for the privileged check; reading and listing do not.
    if (privileged && map_is_privileged(vobh, 0) != TBS_ST_OK) return false;
    const int item = kind_item(type);
    if (item == 0) return false;
    const char *leaf = nullptr;
    if (map_get_stg_item_name(vobh, item, 1, 0, &leaf) != TBS_ST_OK) {
        no_item_message(item);
        return false;
    }
    // Joins the caller's stg_pname and the leaf with a backslash. The result therefore follows the
    // caller's spelling of the path, not the global name used for writing.
    directory = std::string(stg_pname) + "\\" + leaf;
    return true;
}

// Makes the directory (0744) when missing; false after a message.
bool ensure_directory(const std::string &path) {
    // Success from mkdir means the directory was just made. EEXIST means something already has
    // that name and must still be checked.
    if (unix_nt_mkdir(path.c_str(), 0744) == 0) return true;
    const int error = errno;
    if (error != EEXIST) {
        imsg_print_shared(IMSG_ERROR, "vob", tbs_catalog(), TBS_MSG_CANT_MKDIR, path.c_str(), imsg_strerror(error));
        return false;
    }
    // Probing "path\." fails unless the existing name is a directory.
    if (unix_nt_access((path + "\\.").c_str(), 0) != 0) {
        imsg_print(IMSG_ERROR, tbs_catalog(), IMSG_LITERAL, "\"%s\" is not a directory, cannot use it for admin data.\n",
                   path.c_str());
        return false;
    }
    return true;
}

}  // namespace

extern "C" FILE *vob_rinfo_open_write(const char *stg_pname, const tbs_uuid_t *type) {
    // Null arguments return no file and print no message.
    if (stg_pname == nullptr || type == nullptr) return nullptr;
    // The kind is checked before the VOB lookup, so an unknown kind is reported even when
    // stg_pname is bad.
    const int item = kind_item(type);
    if (item == 0) return nullptr;
    vob_vob_h_t vobh = nullptr;
    if (map_stg_pname_to_vobh(stg_pname, 0, 0, &vobh) != TBS_ST_OK) return nullptr;
    // Only the VOB owner or a privileged user writes administration data.
    if (map_is_privileged(vobh, 0) != TBS_ST_OK) {
        // No message of its own here; the check's result alone decides.
        return nullptr;
    }
    std::string admin;
    std::string space;
    // The administration directory is ensured before the kind's directory inside it. The first
    // failure ends the call after its message.
    if (!item_path(vobh, kAdminItem, admin) || !ensure_directory(admin) ||
        !item_path(vobh, item, space) || !ensure_directory(space)) {
        return nullptr;
    }
    std::string name;
    // The file name is the current time in seconds, and O_EXCL makes a name already taken fail
    // with EEXIST. For example, two writers at second 1000 collide: the second one sleeps and
    // tries 1001.
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (attempt > 0) unix_nt_sleep(1);
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%" PRId64, unix_nt_time(nullptr));
        name = space + "\\" + seconds;
        // Overlong names give up without a message.
        if (name.size() >= 1024) return nullptr;
        const int fd = unix_nt_open(name.c_str(), UNIX_NT_O_CREAT | UNIX_NT_O_EXCL | UNIX_NT_O_WRONLY, 0644);
        if (fd >= 0) {
            unix_nt_close(fd);
            // The exclusive open only reserves the name. The file is reopened by name for buffered
            // binary writing.
            return unix_nt_fopen(name.c_str(), "wb");
        }
        // Any error other than a collision stops the retries and reaches the message with the last
        // name.
        if (errno != EEXIST) break;
    }
    imsg_print(IMSG_ERROR, tbs_catalog(), IMSG_LITERAL,
               "Unable to allocate a unique pathname for admin datafile.  Last path tried was \"%s\".\n", name.c_str());
    return nullptr;
}

extern "C" FILE *vob_rinfo_open_read(const char *stg_pname, const tbs_uuid_t *type, int64_t stamp) {
    std::string directory;
    if (stg_pname == nullptr || type == nullptr || !kind_directory(stg_pname, type, false, directory)) return nullptr;
    // stamp_files::file_of maps the stamp to a file in the kind's directory. An empty result means
    // no file.
    const std::string file = stamp_files::file_of(directory, stamp);
    if (file.empty() || file.size() >= 1024) return nullptr;
    return unix_nt_fopen(file.c_str(), "rb");
}

extern "C" tbs_status_t vob_rinfo_list(const char *stg_pname, const tbs_uuid_t *type, stg_area_t area, int *count,
                                       int64_t **stamps) {
    // The outputs are cleared before the remaining checks, so every later failure leaves *count 0
    // and *stamps null.
    if (count == nullptr || stamps == nullptr) return TBS_ST_INVALID_ARG;
    *count = 0;
    *stamps = nullptr;
    if (stg_pname == nullptr || type == nullptr) return TBS_ST_INVALID_ARG;
    std::string directory;
    if (!kind_directory(stg_pname, type, false, directory)) return TBS_ST_FAILED;
    return stamp_files::list(directory, area, count, stamps);
}

extern "C" tbs_status_t vob_rinfo_scrub(const char *stg_pname, const tbs_uuid_t *type, int days) {
    if (stg_pname == nullptr || type == nullptr) return TBS_ST_INVALID_ARG;
    std::string directory;
    // Pruning needs a privileged caller. Unlike read and list, it fails without a message when the
    // caller is not privileged.
    if (!kind_directory(stg_pname, type, true, directory)) return TBS_ST_FAILED;
    const bool do_space = tbs_uuid_eq(type, &VOB_RINFO_DO_SPACE) != 0;
    // VOB space data keeps the newest old file of each local calendar month, derived-object
    // space data the newest old file of all.
    return stamp_files::prune(directory, days, [do_space](int64_t stamp) -> std::optional<int64_t> {
        if (do_space) return 1;
        struct tm local{};
        if (date_get_localtime(stamp, &local) != 0) return std::nullopt;
        return static_cast<int64_t>(local.tm_year) * 100 + local.tm_mon;
    });
}
