// Directories and symbolic links inside the VOB storage, made by the VOB server.
#include <cstring>
#include <string_view>

#include "kssvclib/imsg.h"
#include "ob_internal.h"
#include "ob_vob_internal.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/ob_vob.h"
#include "vobstorlib/vobsvr.h"

namespace {

using ob_vob::kTag;
constexpr const char *kStgSource = "lib/vob/ob_stg";

constexpr u_int kDirectory = 2;
constexpr u_int kDirectoryMode = 0755;
constexpr size_t kResultSize = 0x400;

bool is_separator(char c) { return c == '\\' || c == '/'; }

/* The part of pathname after the VOB's storage pathname and a separator, or null after an
 * internal error when pathname is not inside the storage: another prefix, a rest that
 * begins with a separator, or a ".." component in the rest. */
const char *storage_rest(const char *routine, const char *stg, const char *pathname) {
    // The prefix is compared byte for byte and must be followed by a separator, so with stg "S"
    // the pathname "S\d\e" gives rest "d\e", while "Sx\d" or "s\d" is rejected.
    const size_t length = std::strlen(stg);
    const char *rest = pathname != nullptr && std::strncmp(pathname, stg, length) == 0 && is_separator(pathname[length])
                           ? pathname + length + 1
                           : nullptr;
    // Each component is checked in turn. With rest "d\..\e", the first pass sees "d" and drops
    // "d\", and the second sees ".." and breaks to the error. A rest that is empty, as in "S\",
    // returns at once because its only component is "" and that is the whole string.
    if (rest != nullptr && !is_separator(rest[0])) {
        std::string_view left(rest);
        for (;;) {
            size_t end = 0;
            while (end < left.size() && !is_separator(left[end])) ++end;
            if (left.substr(0, end) == "..") break;
            if (end == left.size()) return rest;
            // Dropping end + 1 chars skips the component and its separator. Doubled separators
            // leave empty components, and these pass the check.
            left.remove_prefix(end + 1);
        }
    }
    // Reached for a null pathname, a prefix mismatch, a leading separator in the rest, or a ".."
    // component. The routine name is logged with the error.
    tbs_log_int_error(kTag, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_INVALID_ARG, kStgSource, __LINE__, 0, routine);
    return nullptr;
}

/* The VOB-server connection and the rest of pathname inside the storage. */
tbs_status_t prepare(vob_vob_h_t vobh, const char *routine, const char *pathname, vobsvr_handle_t **server,
                     const char **rest) {
    ob_trace_called(kTag, routine);
    const char *stg = nullptr;
    if (const tbs_status_t status = map_get_stg_pname(vobh, &stg); status != TBS_ST_OK) return status;
    *rest = storage_rest(routine, stg != nullptr ? stg : "", pathname);
    if (*rest == nullptr) return TBS_ST_INVALID_ARG;
    // The server handle is fetched only after the pathname is accepted, so a bad path returns
    // TBS_ST_INVALID_ARG without touching the connection.
    return map_get_vobsvrh(vobh, server);
}

}  // namespace

extern "C" tbs_status_t ob_stg_mkdir(vob_vob_h_t vobh, const char *display_pname, const char *pathname, int exists_ok) {
    vobsvr_handle_t *server = nullptr;
    const char *rest = nullptr;
    if (const tbs_status_t status = prepare(vobh, "ob_stg_mkdir", pathname, &server, &rest); status != TBS_ST_OK) {
        return status;
    }
    const credutl_sid_credentials_t *owner = nullptr;
    // The VOB owner's credentials become the owner of the new directory on the server side.
    if (const tbs_status_t status = map_get_vob_owner(vobh, &owner); status != TBS_ST_OK) return status;
    char made[kResultSize];
    const tbs_status_t status =
        vobsvr_create_container(server, rest, 0, owner, kDirectory, kDirectoryMode, sizeof made, made);
    // With exists_ok, an already existing directory counts as success. Any other failure is
    // printed under display_pname, or under pathname when that is null, and the server status is
    // returned unchanged.
    if (status == TBS_ST_OK || (status == TBS_ST_EXISTS && exists_ok)) return TBS_ST_OK;
    imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CANT_MKDIR,
               display_pname != nullptr ? display_pname : pathname, tbs_strerror(status));
    return status;
}

extern "C" tbs_status_t ob_stg_symlink(vob_vob_h_t vobh, const char *link_text, const char *link_pname) {
    vobsvr_handle_t *server = nullptr;
    const char *rest = nullptr;
    if (const tbs_status_t status = prepare(vobh, "ob_stg_symlink", link_pname, &server, &rest); status != TBS_ST_OK) {
        return status;
    }
    if (link_text == nullptr) {
        tbs_log_int_error(kTag, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_INVALID_ARG, kStgSource, __LINE__, 0,
                          "ob_stg_symlink");
        return TBS_ST_INVALID_ARG;
    }
    // Only the link's location is held to the storage; the link text is passed to the server as
    // given.
    const tbs_status_t status = vobsvr_symlink(server, link_text, rest);
    if (status != TBS_ST_OK) {
        imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CANT_SYMLINK, link_text, rest,
                   tbs_strerror(status));
    }
    return status;
}

extern "C" tbs_status_t ob_stg_rmdir(vob_vob_h_t vobh, const char *pathname) {
    vobsvr_handle_t *server = nullptr;
    const char *rest = nullptr;
    if (const tbs_status_t status = prepare(vobh, "ob_stg_rmdir", pathname, &server, &rest); status != TBS_ST_OK) {
        return status;
    }
    const tbs_status_t status = vobsvr_remove_container(server, rest);
    if (status != TBS_ST_OK) {
        imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CANT_REMOVE, pathname, tbs_strerror(status));
        // Unlike mkdir and symlink, every server failure here is printed with the full pathname
        // and collapsed into TBS_ST_FAILED.
        return TBS_ST_FAILED;
    }
    return TBS_ST_OK;
}
