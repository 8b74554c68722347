// The file-server decision of a VOB handle: the probe whose answer is kept 55 seconds,
// file-server client handles through a kept server address or the location broker, and
// whether container data must go through the file server.
#include <cstring>

#include "fsrvclilib/hvfs.h"
#include "map_internal.h"
#include "tbssvclib/tbs_platform.h"
#include "vobstorlib/map_hvfs.h"
#include "vobstorlib/map_mode.h"
#include "xdrlib/locd.h"

namespace {

using map_internal::Inhibit;
using map_internal::now_seconds;

/* How long a probe answer and a server address are kept. */
constexpr int64_t kKeepSeconds = 55;
constexpr std::size_t kPlatformMax = 64;

enum { MSG_NO_HVFS_CONTACT = 86, MSG_NO_PLATFORM_INFO = 87 };

/* True while a time kept in the handle is less than 55 seconds old, or in the future. */
bool still_kept(int64_t kept, int64_t now) { return now - kept < kKeepSeconds; }

/* Takes the server's attribute word into the handle. */
void keep_attributes(vob_vob_h_t vobh, const hvfs_h_t *hvfsh) {
    u_int attributes = 0;
    if (hvfs_get_attribute(hvfsh, &attributes) == TBS_ST_OK) {
        Inhibit inhibit;
        vobh->fsrv.attributes = attributes;
    }
}

/* A new file-server client handle for the VOB: an unshared server when asked for and
 * offered; else the kept address while it is fresh; else through the location broker,
 * keeping the server's address. */
tbs_status_t map_hvfs_get_handle(vob_vob_h_t vobh, hvfs_h_t **out, int quiet, int unshared) {
    *out = nullptr;
    const char *host = nullptr;
    const char *global = nullptr;
    if (const tbs_status_t status = map_get_fsname(vobh, &host, &global); status != TBS_ST_OK) {
        return status;
    }
    tbs_uuid_t replica{};
    if (const tbs_status_t status = map_get_replica_uuid(vobh, &replica); status != TBS_ST_OK) {
        return status;
    }
    if (unshared && (vobh->fsrv.attributes & HVFS_ATTR_UNSHARED_OFFERED) != 0) {
        return hvfs_get_handle_flags(host, &replica, global, HVFS_FLAG_UNSHARED, quiet, out);
    }
    if (ks_sockaddr_port(&vobh->fsrv.addr) != 0 && still_kept(vobh->fsrv.time, now_seconds())) {
        const ks_sockaddr_storage_t address = vobh->fsrv.addr;
        if (hvfs_get_handle_addr(&address, host, &replica, quiet, out) == TBS_ST_OK) {
            {
                Inhibit inhibit;
                vobh->fsrv.time = now_seconds();
            }
            keep_attributes(vobh, *out);
            return TBS_ST_OK;
        }
    }
    {
        Inhibit inhibit;
        std::memset(&vobh->fsrv.addr, 0, sizeof vobh->fsrv.addr);
        vobh->fsrv.time = 0;
    }
    if (const tbs_status_t status = hvfs_get_handle_flags(host, &replica, global, 0, quiet, out);
        status != TBS_ST_OK) {
        return status;
    }
    keep_attributes(vobh, *out);
    ks_sockaddr_storage_t address{};
    if (hvfs_get_addr(*out, &address) == TBS_ST_OK) {
        Inhibit inhibit;
        sysutl_copy_sockaddr(&vobh->fsrv.addr, &address);
        vobh->fsrv.time = now_seconds();
    }
    return TBS_ST_OK;
}

/* 1 when a file server answered for the VOB at the last probe; a new probe (a handle made
 * quietly and freed at once) when the kept answer is 55 seconds old. */
int map_hvfs_probe(vob_vob_h_t vobh) {
    if (vobh->fsrv.probed && still_kept(vobh->fsrv.time, now_seconds())) {
        return vobh->fsrv.answer;
    }
    hvfs_h_t *hvfsh = nullptr;
    const tbs_status_t status = map_hvfs_get_handle(vobh, &hvfsh, 1, 0);
    hvfs_free_handle(hvfsh);
    Inhibit inhibit;
    vobh->fsrv.probed = 1;
    vobh->fsrv.answer = status == TBS_ST_OK ? 1 : 0;
    if (status != TBS_ST_OK) {
        vobh->fsrv.time = now_seconds();
    }
    return vobh->fsrv.answer;
}

}  // namespace

extern "C" tbs_status_t map_use_hvfs(vob_vob_h_t vobh, int *use) {
    MAP_CHECK_VOBH(vobh);
    *use = 0;
    if (map_is_local_vob(vobh)) {
        return TBS_ST_OK;
    }
    *use = map_hvfs_probe(vobh);
    if (*use) {
        return TBS_ST_OK;
    }
    const char *host = nullptr;
    const char *global = nullptr;
    if (const tbs_status_t status = map_get_fsname(vobh, &host, &global); status != TBS_ST_OK) {
        return status;
    }
    const char *local = nullptr;
    const tbs_status_t local_status = map_get_stg_pname(vobh, &local);
    if (local_status != TBS_ST_OK || local == nullptr || local[0] == '\0' || std::strcmp(local, "<no-gpath>") == 0) {
        map_error(0, MSG_NO_HVFS_CONTACT, host, global);
        return local_status != TBS_ST_OK ? local_status : TBS_ST_FAILED;
    }
    char platform[kPlatformMax];
    if (tbs_platform_info(platform, sizeof platform) != TBS_ST_OK || platform[0] == '\0') {
        map_error(0, MSG_NO_PLATFORM_INFO);
        return TBS_ST_FAILED;
    }
    if (std::strncmp(platform, "Windows", 7) == 0) {
        return TBS_ST_OK; /* the storage is reached through its local pathname */
    }
    const int hetero = locd_is_hetero_server(host);
    if (hetero != 0) {
        map_error(0, MSG_NO_HVFS_CONTACT, host, global);
        return hetero < 0 ? static_cast<tbs_status_t>(-hetero) : TBS_ST_FAILED;
    }
    return TBS_ST_OK;
}

extern "C" tbs_status_t map_get_hvfsh(vob_vob_h_t vobh, int unshared, hvfs_h_t **hvfsh) {
    MAP_CHECK_VOBH(vobh);
    *hvfsh = nullptr;
    if (!map_hvfs_probe(vobh)) {
        return TBS_ST_NOT_FOUND;
    }
    return map_hvfs_get_handle(vobh, hvfsh, 0, unshared);
}
