// Checks and records shared by the checker's element and derived-object sessions.
#include "ck_session.h"

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <string>

#include "ck_msg.h"
#include "kssvclib/fileutl.h"
#include "tbssvclib/tbs_msg.h"
#include "tbssvclib/tbs_pname.h"
#include "vobstorlib/map.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/pool.h"
#include "vobstorlib/vobsvr.h"

namespace ck_session {

// The text is formatted into a fixed 1024-byte line and then written through imsg_fputs into a
// memory stream, so the stored string is exactly what would be printed. If the memory stream
// cannot be opened, the formatted line is returned as it is.
std::string catalog_text(const imsg_msg_table_t *catalog, int index, ...) {
    char line[1024] = "";
    va_list args;
    va_start(args, index);
    imsg_vsnprintf(line, sizeof line, catalog, index, args);
    va_end(args);
    char *plain = nullptr;
    size_t size = 0;
    FILE *stream = open_memstream(&plain, &size);
    if (stream == nullptr) return line;
    imsg_fputs(stream, line);
    std::fclose(stream);
    // open_memstream sets the buffer only once the stream is flushed or closed, so this read comes
    // after fclose. A null buffer gives an empty string, and the buffer must be released with
    // free.
    std::string text = plain != nullptr ? plain : "";
    std::free(plain);
    return text;
}

bool env_on(const char *name) {
    const char *value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
}

bool feature_ok(vob_vob_h_t vobh) {
    // When the environment override is on, the server is not asked at all.
    if (env_on("HELVANE_CHECKVOB_DISABLE_FEATURE_CHECK")) return true;
    vobsvr_handle_t *server = nullptr;
    int answer = -1;
    // A handle that cannot be read, a failed query and a nonzero answer all end in the mismatch
    // message and false.
    if (map_get_vobsvrh(vobh, &server) == TBS_ST_OK &&
        vobsvr_feature_check(server, "checkvob", 1, &answer, nullptr) == TBS_ST_OK && answer == 0) {
        return true;
    }
    imsg_print(IMSG_ERROR, _ck_cmsg_vob_msg_table_adr(), CK_CMSG_VERSION_MISMATCH);
    return false;
}

tbs_status_t check_on_vob_host(vob_vob_h_t vobh) {
    const char *host = nullptr;
    const char *global = nullptr;
    // If the file-system names cannot be read, that status is returned without printing a message.
    if (const tbs_status_t status = map_get_fsname(vobh, &host, &global); status != TBS_ST_OK) return status;
    // A null host never counts as local; the message then shows an empty host name.
    if (host != nullptr && fileutl_is_localhost(host) != 0) return TBS_ST_OK;
    imsg_print(IMSG_ERROR, _ck_cmsg_vob_msg_table_adr(), CK_CMSG_NOT_ON_HOST, host != nullptr ? host : "");
    return TBS_ST_FAILED;
}

tbs_status_t check_fix_allowed(vob_vob_h_t vobh, int fix, int ignore_locks) {
    // Checks that do not fix need neither the host test nor the lock test.
    if (fix == 0) return TBS_ST_OK;
    if (const tbs_status_t status = check_on_vob_host(vobh); status != TBS_ST_OK) return status;
    // Without ignore_locks the lock state does not matter. With it the VOB must be locked; an
    // unlocked VOB gives TBS_ST_FAILED, and because quiet is 0 ck_utl_is_vob_locked has already
    // printed its not-locked message.
    if (ignore_locks == 0) return TBS_ST_OK;
    int locked = 0;
    if (const tbs_status_t status = ck_utl_is_vob_locked(vobh, 0, &locked); status != TBS_ST_OK) return status;
    return locked != 0 ? TBS_ST_OK : TBS_ST_FAILED;
}

tbs_status_t Transcript::open(const char *directory, int create) {
    // log_set_create is passed the inverse of create, so create 0 passes 1. From here on the set
    // is held in set_, so the destructor destroys it even if making the log fails.
    if (const tbs_status_t status = log_set_create(STG_AREA_HEAP, directory, create == 0 ? 1 : 0, &set_);
        status != TBS_ST_OK) {
        imsg_print(IMSG_ERROR, _ck_cmsg_vob_msg_table_adr(), CK_CMSG_NO_LOG_SET, directory != nullptr ? directory : "",
                   tbs_strerror(status));
        return status;
    }
    if (const tbs_status_t status = log_set_create_log(&set_, "transcript", &log_); status != TBS_ST_OK) {
        imsg_print(IMSG_ERROR, _ck_cmsg_vob_msg_table_adr(), CK_CMSG_NO_LOG, "transcript", tbs_strerror(status));
        return status;
    }
    return TBS_ST_OK;
}

ProtFix fix_protection(vob_vob_h_t vobh, tbs_dbid_t pool, tbs_dbid_t object, const char *pname, tbs_status_t *status) {
    *status = pool_fix_container_protection(vobh, pool, object, nullptr, pname);
    // *status keeps the server's result on every path, including success. TBS_ST_NO_PERMISSION
    // prints the generic warning but is tolerated; any other error prints the same warning and
    // gives kFailed.
    if (*status == TBS_ST_OK) return ProtFix::kFixed;
    if (*status == TBS_ST_NOT_PRIVILEGED) {
        imsg_print(IMSG_WARNING, _ck_cmsg_vob_msg_table_adr(), CK_CMSG_SERVER_CANT_PROTECT);
        return ProtFix::kTolerated;
    }
    imsg_print(IMSG_WARNING, _ck_cmsg_vob_msg_table_adr(), CK_CMSG_CANT_PROTECT);
    return *status == TBS_ST_NO_PERMISSION ? ProtFix::kTolerated : ProtFix::kFailed;
}

void invalidate_view(vob_vob_h_t vobh, const char *view, tbs_dbid_t element) {
    // A null or empty view means there are no view caches to invalidate.
    if (view == nullptr || view[0] == '\0') return;
    char root[1024] = "";
    if (tbs_view_root(root, sizeof root, "") != TBS_ST_OK) return;
    const std::string path = std::string(root) + "/" + view;
    // Only a view present under the view root is invalidated; otherwise the call quietly does
    // nothing, and the invalidation's own result is ignored.
    if (fileutl_exists(path.c_str(), 1) == 0) return;
    obj_inval_obj(vobh, element, view, 70, 1);
}

void print_final_status(int missing, int fixed_missing, int misprotected, int fixed_protections) {
    // Each count is clamped at zero: 3 missing with 5 fixed prints 0, not -2.
    imsg_print(IMSG_PLAIN, _ck_cmsg_vob_msg_table_adr(), CK_CMSG_FINAL_STATUS, std::max(0, missing - fixed_missing),
               std::max(0, misprotected - fixed_protections));
}

}  // namespace ck_session
