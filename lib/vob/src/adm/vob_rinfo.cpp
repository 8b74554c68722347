// Writing remote-information data files of a VOB storage.
#include "vobstorlib/vob_rinfo.h"

#include <sys/stat.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <string>

#include "kssvclib/credutl.h"
#include "kssvclib/imsg.h"
#include "ntcompatlib/unix_nt.h"
#include "ntcompatlib/unix_nt_dir.h"
#include "tbssvclib/tbs_ids.h"
#include "tbssvclib/tbs_msg.h"
#include "vobstorlib/map.h"
#include "vobstorlib/map_mode.h"

extern "C" const tbs_uuid_t VOB_RINFO_VOB_SPACE = {
    {0x4a, 0x24, 0x42, 0x10, 0x0b, 0x8c, 0x11, 0xd2, 0x89, 0x0f, 0x00, 0x60, 0x97, 0x03, 0xfb, 0x7f}};
extern "C" const tbs_uuid_t VOB_RINFO_DO_SPACE = {
    {0x50, 0xf8, 0x60, 0x90, 0x0b, 0x8c, 0x11, 0xd2, 0x89, 0x0f, 0x00, 0x60, 0x97, 0x03, 0xfb, 0x7f}};

namespace {

constexpr int kAdminItem = 22;
constexpr int kVobSpaceItem = 23;
constexpr int kDoSpaceItem = 24;
constexpr int kAttempts = 11;

const imsg_msg_table_t *tbs_catalog() { return _tbs_cmsg_tbs_msg_table_adr(); }

// The storage item's pathname; null after a message.
bool item_path(vob_vob_h_t vobh, int item, std::string &path) {
    const char *name = nullptr;
    if (map_get_stg_item_name(vobh, item, 0, 0, &name) != TBS_ST_OK) {
        imsg_print(IMSG_ERROR, tbs_catalog(), IMSG_LITERAL, "Could not get pathname for storage item %d (%s).\n", item,
                   item == kAdminItem ? "admin" : "admin data");
        return false;
    }
    path = name;
    return true;
}

// Makes the directory (0744) when missing; false after a message.
bool ensure_directory(const std::string &path) {
    if (unix_nt_mkdir(path.c_str(), 0744) == 0) return true;
    const int error = errno;
    if (error != EEXIST) {
        imsg_print_shared(IMSG_ERROR, "vob", tbs_catalog(), TBS_MSG_CANT_MKDIR, path.c_str(), imsg_strerror(error));
        return false;
    }
    if (unix_nt_access((path + "\\.").c_str(), 0) != 0) {
        imsg_print(IMSG_ERROR, tbs_catalog(), IMSG_LITERAL, "\"%s\" is not a directory, cannot use it for admin data.\n",
                   path.c_str());
        return false;
    }
    return true;
}

}  // namespace

extern "C" FILE *vob_rinfo_open_write(const char *stg_pname, const tbs_uuid_t *type) {
    if (stg_pname == nullptr || type == nullptr) return nullptr;
    const bool vob_space = tbs_uuid_eq(type, &VOB_RINFO_VOB_SPACE) != 0;
    if (!vob_space && !tbs_uuid_eq(type, &VOB_RINFO_DO_SPACE)) {
        char text[TBS_ID_STR_SIZE];
        imsg_print(IMSG_ERROR, tbs_catalog(), IMSG_LITERAL,
                   "Unexpected error, remote info system called with unknown data type \"%s\".\n",
                   tbs_uuid_to_str(type, text));
        return nullptr;
    }
    vob_vob_h_t vobh = nullptr;
    if (map_stg_pname_to_vobh(stg_pname, 0, 0, &vobh) != TBS_ST_OK) return nullptr;
    // Only the VOB owner or a privileged user writes administration data.
    if (map_is_privileged(vobh, 0) != TBS_ST_OK) {
        return nullptr;
    }
    std::string admin;
    std::string space;
    if (!item_path(vobh, kAdminItem, admin) || !ensure_directory(admin) ||
        !item_path(vobh, vob_space ? kVobSpaceItem : kDoSpaceItem, space) || !ensure_directory(space)) {
        return nullptr;
    }
    std::string name;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (attempt > 0) unix_nt_sleep(1);
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%" PRId64, unix_nt_time(nullptr));
        name = space + "\\" + seconds;
        if (name.size() >= 1024) return nullptr;
        const int fd = unix_nt_open(name.c_str(), UNIX_NT_O_CREAT | UNIX_NT_O_EXCL | UNIX_NT_O_WRONLY, 0644);
        if (fd >= 0) {
            unix_nt_close(fd);
            return unix_nt_fopen(name.c_str(), "wb");
        }
        if (errno != EEXIST) break;
    }
    imsg_print(IMSG_ERROR, tbs_catalog(), IMSG_LITERAL,
               "Unable to allocate a unique pathname for admin datafile.  Last path tried was \"%s\".\n", name.c_str());
    return nullptr;
}
