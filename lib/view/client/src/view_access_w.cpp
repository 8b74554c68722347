// Storing the access information ".access_info" of a view storage.
#include <sys/stat.h>

#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <string>

#include "kssvclib/imsg.h"
#include "kssvclib/pfm.h"
#include "kssvclib/sysutl.h"
#include "ntcompatlib/unix_nt.h"
#include "tbssvclib/tbs_msg.h"
#include "view_stg_files.h"
#include "viewclilib/view_access.h"

namespace {

using view_stg_files::tbs_catalog;

// Files are always written as version 2, with SIDs in string form that the reader parses through
// credutl_str_to_sid.
constexpr int kVersion = 2;

bool write_records(std::FILE *file, const view_raw_access_info_vec_t &vec) {
    if (std::fprintf(file, "-ver %d\n", kVersion) < 0) return false;
    for (uint32_t i = 0; i < vec.count; ++i) {
        const view_raw_access_info_t &record = vec.records[i];
        char user[CREDUTL_SID_STR_SIZE];
        char group[CREDUTL_SID_STR_SIZE];
        // A SID that cannot be turned into text fails the write with errno set to EINVAL, so the
        // caller's message has a reason.
        if (credutl_sid_to_str(&record.user, user, sizeof user) != TBS_ST_OK ||
            credutl_sid_to_str(&record.group, group, sizeof group) != TBS_ST_OK) {
            errno = EINVAL;
            return false;
        }
        // Flags and value are written in hex with a 0x prefix, which the reader strips; a null
        // text is written as "<>", the same as kNoText.
        if (std::fprintf(file, "-ai %d %d 0x%" PRIx32 " %s %s 0x%" PRIx64 " %s\n", record.number, record.key,
                         record.flags, user, group, static_cast<uint64_t>(record.value),
                         record.text != nullptr ? record.text : "<>") < 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" tbs_status_t view_store_raw_access_info_vec(const char *stg_path, const view_raw_access_info_vec_t *vec) {
    if (stg_path == nullptr || vec == nullptr || (vec->count != 0 && vec->records == nullptr)) {
        return TBS_ST_INVALID_ARG;
    }
    // A line end inside a text would start a record of its own.
    for (uint32_t i = 0; i < vec->count; ++i) {
        const char *text = vec->records[i].text;
        if (text != nullptr && std::strpbrk(text, "\r\n") != nullptr) return TBS_ST_INVALID_ARG;
    }
    const std::string target = view_stg_files::item_path(stg_path, ".access_info");
    // A path longer than kLineMax is refused before any file is created.
    if (target.size() > view_stg_files::kLineMax) {
        imsg_print(IMSG_ERROR, tbs_catalog(), TBS_MSG_TOO_LONG);
        return TBS_ST_NAME_TOO_LONG;
    }
    // Records go to a side file that is renamed over the target only when complete, so a failed
    // write leaves the previous file in place.
    const std::string temporary = target + "_tmp";
    pfm::Inhibited inhibited;
    // A side file left by an earlier failed run is removed first; a failure to remove it is
    // ignored.
    unix_nt_unlink(temporary.c_str());
    std::FILE *file = unix_nt_fopen(temporary.c_str(), "w");
    if (file == nullptr) {
        const int error = errno;
        imsg_print(IMSG_ERROR, tbs_catalog(), TBS_MSG_CANT_OPEN, temporary.c_str(), imsg_strerror(error));
        return tbs_errno2status(error);
    }
    struct stat status{};
    // fchmod clears every write and execute bit and keeps the rest, so 0664 and 0755 both become
    // 0444; the stream error check and the fsync come before the rename so a file is renamed only
    // after its data is written.
    bool ok = write_records(file, *vec) && fstat(fileno(file), &status) == 0 &&
              fchmod(fileno(file), status.st_mode & 07777 & ~0333) == 0 && std::ferror(file) == 0 &&
              sysutl_fsync_fptr(file) == 0;
    // errno is taken before closing so that a failing close cannot replace the first error; a
    // close failure counts only when all else succeeded.
    int error = ok ? 0 : errno;
    if (unix_nt_fclose(file) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        imsg_print(IMSG_ERROR, tbs_catalog(), TBS_MSG_CANT_WRITE, temporary.c_str(), imsg_strerror(error));
        unix_nt_unlink(temporary.c_str());
        return tbs_errno2status(error);
    }
    // When the rename fails the side file is removed and the target keeps its previous content.
    if (unix_nt_rename(temporary.c_str(), target.c_str()) != 0) {
        error = errno;
        const tbs_status_t failed = tbs_errno2status(error);
        imsg_print(IMSG_ERROR, tbs_catalog(), TBS_MSG_CANT_RENAME, temporary.c_str(), target.c_str(),
                   imsg_strerror(failed));
        unix_nt_unlink(temporary.c_str());
        return failed;
    }
    return TBS_ST_OK;
}
