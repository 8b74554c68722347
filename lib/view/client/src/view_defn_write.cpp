// Writing a view definition file.
#include <cerrno>
#include <cstdio>

#include "kssvclib/imsg.h"
#include "kssvclib/sysutl.h"
#include "tbssvclib/tbs_ids.h"
#include "tbssvclib/tbs_msg.h"
#include "viewclilib/view_defn.h"

namespace {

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
    const auto failed = [path](int error) {
        imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CANT_WRITE, path, imsg_strerror(error));
        return tbs_errno2status(error);
    };
    std::FILE *file = std::fopen(path, "w");
    if (file == nullptr) return failed(errno);
    char uuid[TBS_ID_STR_SIZE];
    bool ok = std::fprintf(file, "%s\n%s\n%s\n", info->location != nullptr ? info->location : "",
                           tbs_uuid_to_str(&info->uuid, uuid), info->host != nullptr ? info->host : "") > 0 &&
              write_options(file, *info) && sysutl_fsync_fptr(file) == 0;
    int error = ok ? 0 : errno;
    if (std::fclose(file) != 0 && ok) {
        ok = false;
        error = errno;
    }
    return ok ? TBS_ST_OK : failed(error);
}
