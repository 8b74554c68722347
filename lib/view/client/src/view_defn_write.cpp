// Writing a view definition file.
#include <cerrno>
#include <cstdio>

#include <string>

#include "kssvclib/fileutl.h"
#include "kssvclib/fileutl_tmpfile.h"
#include "kssvclib/imsg.h"
#include "kssvclib/pfm.h"
#include "kssvclib/server_fsobj.h"
#include "kssvclib/sysutl.h"
#include "ntcompatlib/unix_nt.h"
#include "tbssvclib/tbs_ids.h"
#include "tbssvclib/tbs_msg.h"
#include "view_stg_files.h"
#include "viewclilib/view_defn.h"

namespace {

// Writes a view definition in the layout the reader expects: location, uuid text and host on three
// lines, then one line for each set option, in a fixed order and with the reader's words.
// write_options writes nothing more after the first failed fprintf.
// view_create_definition_info_file chains the header, the options, an fsync and the close, and
// reports the first errno. view_set_definition_info replaces a storage directory's .view in steps:
// it builds a temporary file beside it, gives it the owner and mode 0664, makes the old file
// writable, renames the temporary over it and then clears every write bit.
bool write_options(std::FILE *file, const view_definition_info_t &info) {
    bool ok = true;
    const auto flag = [&](bool set, const char *word) {
        if (set && ok) ok = std::fprintf(file, "%s\n", word) > 0;
    };
    flag(info.read_only, "-readonly");
    if (info.text_mode != 0 && ok) ok = std::fprintf(file, "%s %s\n", "-textmode", tbs_text_mode_to_str(info.text_mode)) > 0;
    if (info.cache_size != 0 && ok) {
        ok = std::fprintf(file, "%s %lu\n", "-cache", static_cast<unsigned long>(static_cast<uint32_t>(info.cache_size))) > 0;
    }
    if (info.mode_given && ok) ok = std::fprintf(file, "%s %04o\n", "-vmode", info.mode) > 0;
    flag(info.snapshot, "-snapshot");
    flag(info.snapshot && info.snapshot_uses_slinks, "-snapshot_uses_slinks");
    flag(info.snapshot && info.snapshot_uses_hardlinks, "-snapshot_uses_hardlinks");
    flag(info.ptime, "-ptime");
    flag(info.sumview, "-sumview");
    flag(info.webview, "-webview");
    flag(info.automatic, "-automatic");
    flag(info.nshareable_dos, "-nshareable_dos");
    if (info.snapshot_hijacked_mode != 0 && ok) {
        ok = std::fprintf(file, "%s %d\n", "-snapshot_hijacked_mode", info.snapshot_hijacked_mode) > 0;
    }
    return ok;
}

}  // namespace

extern "C" tbs_status_t view_create_definition_info_file(const char *path, const view_definition_info_t *info) {
    if (path == nullptr || info == nullptr) return TBS_ST_INVALID_ARG;
    pfm::Inhibited inhibited;
    const auto failed = [path](int error) {
        imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CANT_WRITE, path, imsg_strerror(error));
        return tbs_errno2status(error);
    };
    std::FILE *file = std::fopen(path, "w");
    if (file == nullptr) return failed(errno);
    char uuid[TBS_ID_STR_SIZE];
    // A null location or host writes an empty line, which keeps the header at three lines. The &&
    // chain skips the later steps after a failure, so errno still holds that step's error.
    bool ok = std::fprintf(file, "%s\n%s\n%s\n", info->location != nullptr ? info->location : "",
                           tbs_uuid_to_str(&info->uuid, uuid), info->host != nullptr ? info->host : "") > 0 &&
              write_options(file, *info) && sysutl_fsync_fptr(file) == 0;
    int error = ok ? 0 : errno;
    // The file is closed even after a failure; a close error counts only when nothing failed
    // before it.
    if (std::fclose(file) != 0 && ok) {
        ok = false;
        error = errno;
    }
    return ok ? TBS_ST_OK : failed(error);
}

extern "C" tbs_status_t view_set_definition_info(const char *stg_path, const credutl_sid_credentials_t *owner,
                                                 const view_definition_info_t *info) {
    using view_stg_files::tbs_catalog;
    if (stg_path == nullptr || info == nullptr) return TBS_ST_INVALID_ARG;
    const std::string target = view_stg_files::item_path(stg_path, ".view");
    if (target.size() >= view_stg_files::kPathSize) {
        imsg_print(IMSG_ERROR, tbs_catalog(), TBS_MSG_TOO_LONG);
        return TBS_ST_NAME_TOO_LONG;
    }
    char temporary[view_stg_files::kPathSize];
    const std::string prefix = std::string(stg_path) + "\\";
    // The temporary is created in the storage directory itself, so the rename stays within one
    // directory. It is closed at once and only its name is used.
    std::FILE *file = fileutl_tmpfile_ext(prefix.c_str(), "view", 0, temporary, sizeof temporary);
    if (file == nullptr) {
        const int error = errno;
        imsg_print(IMSG_ERROR, tbs_catalog(), TBS_MSG_CANT_TMPFILE, imsg_strerror(error));
        return tbs_errno2status(error);
    }
    std::fclose(file);
    // Logs two paths for a rename and one otherwise, removes the temporary, and maps errno, where
    // 0 becomes TBS_ST_FAILED.
    const auto failed = [&](int index, const char *path, int error) {
        if (index == TBS_MSG_CANT_RENAME) {
            imsg_print(IMSG_ERROR, tbs_catalog(), index, temporary, path, imsg_strerror(error));
        } else if (index >= 0) {
            imsg_print(IMSG_ERROR, tbs_catalog(), index, path, imsg_strerror(error));
        }
        unix_nt_unlink(temporary);
        return error != 0 ? tbs_errno2status(error) : TBS_ST_FAILED;
    };
    if (server_protect_fsobj(temporary, owner, -1, 0664, 0) != 0) return failed(TBS_MSG_CANT_CHMOD, temporary, errno);
    if (const tbs_status_t status = view_create_definition_info_file(temporary, info); status != TBS_ST_OK) {
        // The writer has printed its own message already, so only the temporary is removed.
        unix_nt_unlink(temporary);
        return status;
    }
    pfm::Inhibited inhibited;
    // The file in place is read-only; it is opened to writing so that it can be replaced.
    struct stat status{};
    if (fileutl_stat(target.c_str(), &status) == 0) {
        // Adds owner and group write, so 0444 becomes 0664. A missing target (ENOENT) skips this
        // step, and the rename creates the file.
        const mode_t writable = (status.st_mode & 07777) | 0220;
        if (server_protect_fsobj(target.c_str(), nullptr, -1, writable, 0) != 0) {
            return failed(TBS_MSG_CANT_CHMOD, target.c_str(), errno);
        }
    } else if (errno != ENOENT) {
        return failed(TBS_MSG_CANT_ACCESS, target.c_str(), errno);
    }
    if (unix_nt_rename(temporary, target.c_str()) != 0) return failed(TBS_MSG_CANT_RENAME, target.c_str(), errno);
    // Clears every write bit of the new file, so 0664 becomes 0444. If this fails, the new
    // definition is already in place and only the error is returned.
    if (fileutl_stat(target.c_str(), &status) != 0 ||
        server_protect_fsobj(target.c_str(), nullptr, -1, (status.st_mode & 07777) & ~0222, 0) != 0) {
        const int error = errno;
        imsg_print(IMSG_ERROR, tbs_catalog(), TBS_MSG_CANT_CHMOD, target.c_str(), imsg_strerror(error));
        return tbs_errno2status(error);
    }
    return TBS_ST_OK;
}
