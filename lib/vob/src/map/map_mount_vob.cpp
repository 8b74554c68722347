// Handle lookups over the mounts: by pathname, by VOB oid, the mount directory of a VOB or
// replica, and the default tag of a pathname's VOB.
#include <cstring>

#include "kssvclib/fileutl.h"
#include "kssvclib/strutl.h"
#include "map_internal.h"
#include "map_mount_internal.h"
#include "xdrlib/rgy.h"

namespace {

// Sizes of the stack buffers that receive the mount directory, the storage pathnames and the host
// name.
constexpr std::size_t kPnameSize = FILEUTL_MAX_PNAME;
constexpr std::size_t kHostSize = 256;
// "VOB is not mounted" of the "vob/map" catalog.
constexpr int kMsgNotMounted = 55;

}  // namespace

// error starts at -1, so *answer is written only when the driver operation actually ran (run
// leaves error 0). Otherwise *answer keeps whatever the caller put there.
extern "C" tbs_status_t mfs_vob_oid_to_mount_dir_pname(const tbs_oid_t *vob_oid, size_t size, char *buffer,
                                                       int *answer) {
    vvfs_vob_info_req_t request{};
    request.kind = VVFS_VOB_BY_OID;
    request.key.id = vob_oid;
    int error = -1;
    const tbs_status_t status = mfs_internal::vob_info(request, size, buffer, &error);
    if (answer != nullptr && error == 0) *answer = static_cast<int>(request.answer);
    return status;
}

// Same request keyed by replica uuid, with no answer or error report.
extern "C" tbs_status_t mfs_replica_uuid_to_mount_dir_pname(const tbs_uuid_t *replica_uuid, size_t size,
                                                            char *buffer) {
    vvfs_vob_info_req_t request{};
    request.kind = VVFS_VOB_BY_REPLICA;
    request.key.id = replica_uuid;
    return mfs_internal::vob_info(request, size, buffer);
}

// Asks with no buffer, only whether the driver knows the replica. A driver NOT_FOUND becomes
// *mounted 0 with TBS_ST_OK, and any other driver status counts as mounted.
extern "C" tbs_status_t mfs_replica_uuid_is_mounted(const tbs_uuid_t *replica_uuid, int *mounted) {
    *mounted = 0;
    vvfs_vob_info_req_t request{};
    request.kind = VVFS_VOB_BY_REPLICA;
    request.key.id = replica_uuid;
    int error = -1;
    const tbs_status_t status = mfs_internal::vob_info(request, 0, nullptr, &error);
    if (error != 0) return status;  // not opened (error untouched), or a system error
    *mounted = status != TBS_ST_NOT_FOUND ? 1 : 0;
    return TBS_ST_OK;
}

// Gets the VOB oid, replica uuid, mount directory, storage pathnames and host through the mount,
// then registers a replica handle from them. A failed lookup returns with *vobh still null.
extern "C" tbs_status_t map_mount_pname_to_vobh(const char *pname, int lookup, int quiet, vob_vob_h_t *vobh) {
    *vobh = nullptr;
    tbs_oid_t vob_oid{};
    tbs_uuid_t replica_uuid{};
    char mount_dir[kPnameSize];
    char local_stg[kPnameSize];
    char host[kHostSize];
    char global_stg[kPnameSize];
    if (const tbs_status_t status = mfs_mount_pname_to_vob_info(pname, lookup, 1, &vob_oid, &replica_uuid,
                                                                sizeof mount_dir, mount_dir, sizeof local_stg,
                                                                local_stg, sizeof host, host, sizeof global_stg,
                                                                global_stg, nullptr);
        status != TBS_ST_OK) {
        return status;
    }
    return map_long_register_replica(&replica_uuid, &vob_oid, mount_dir, local_stg, host, global_stg, quiet, 0, vobh);
}

// If the pathname resolves through a mount, the tag comes from the VOB oid. Otherwise pname itself
// is treated as a tag. It must name a replica uuid in the default region's registry, and it is
// then copied out unchanged.
extern "C" tbs_status_t map_get_default_vobtag_by_pname(const char *pname, int quiet, size_t size, char *buffer) {
    tbs_oid_t vob_oid{};
    if (mfs_mount_pname_to_vob_info(pname, 1, 1, &vob_oid, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr,
                                    nullptr) == TBS_ST_OK) {
        return map_get_default_vobtag_by_oid(&vob_oid, quiet, size, buffer);
    }
    char region[RGY_REGION_LEN];
    if (const tbs_status_t status = rgy_get_default_region(sizeof region, region); status != TBS_ST_OK) {
        return status;
    }
    tbs_uuid_t replica_uuid{};
    if (const tbs_status_t status =
            rgy_getuuid_by_string(RGY_CLASS_VOB_TAG, region, RGY_ITEM_REPLICA_UUID, pname, &replica_uuid);
        status != TBS_ST_OK) {
        return status;
    }
    // strutl_cpy_buf's non-zero result is reported as NAME_TOO_LONG, for example a 300-byte tag
    // into a 256-byte buffer.
    return strutl_cpy_buf(size, buffer, pname) == 0 ? TBS_ST_OK : TBS_ST_NAME_TOO_LONG;
}

namespace {

// The replica of the VOB that has a tag in the default region, registered from the registry.
tbs_status_t register_tagged(const tbs_oid_t &vob_oid, int quiet, vob_vob_h_t *vobh, int *flag) {
    // The default region is needed because the replica search runs within one region.
    char region[RGY_REGION_LEN];
    if (const tbs_status_t status = rgy_get_default_region(sizeof region, region); status != TBS_ST_OK) {
        map_error(quiet, MAP_MSG_NO_DEFAULT_REGION, imsg_strerror(status));
        return status;
    }
    tbs_uuid_t family{};
    // The VOB oid is turned into a uuid to use as the family key for the registry search.
    tbs_oid_to_uuid(&vob_oid, &family);
    tbs_uuid_t replica_uuid{};
    int more = 0;
    char host[kHostSize];
    char global_stg[kPnameSize];
    char local_stg[kPnameSize];
    const tbs_status_t status =
        map_rgy_find_family_replica(region, &family, quiet, &replica_uuid, &more, nullptr, 0, host, sizeof host,
                                    global_stg, sizeof global_stg, local_stg, sizeof local_stg);
    // Only NOT_FOUND prints the no-replica message; other failures are returned without a message
    // here and reported by the caller.
    if (status == TBS_ST_NOT_FOUND) map_error(quiet, MAP_MSG_NO_REPLICA_FOR_OID, map_internal::oid_text(&vob_oid));
    if (status != TBS_ST_OK) return status;
    // *flag is 1 only when the search reports no further replicas of the family.
    if (flag != nullptr) *flag = more ? 0 : 1;
    // The registry's tag entry gives the network pathname; the server-side one is read when
    // first asked for (map_get_fsname).
    return map_long_register_replica(&replica_uuid, &vob_oid, nullptr, local_stg, host, nullptr, quiet, 0, vobh);
}

}  // namespace

// Checks sources in a fixed order. A held handle with a non-empty mount directory is used first,
// then the driver's mount directory. With rgy_fallback set, it next tries a held handle without a
// mount directory, then registration from the registry. Every failure clears *vobh and prints the
// can't-locate message.
extern "C" tbs_status_t map_vob_oid_to_vobh_genl(const tbs_oid_t *vob_oid, int rgy_fallback, int quiet,
                                                 vob_vob_h_t *vobh, int *not_mounted, int *flag) {
    *vobh = nullptr;
    const vob_vob_h_t held = map_find_vobinfo_by_vob(vob_oid);
    // This early return leaves *not_mounted and *flag untouched.
    if (held != nullptr && held->mount_dir_pname != nullptr && held->mount_dir_pname[0] != '\0') {
        *vobh = held;
        return TBS_ST_OK;
    }
    if (not_mounted != nullptr) *not_mounted = 0;
    char mount_dir[kPnameSize];
    int answer = 0;
    tbs_status_t status = mfs_vob_oid_to_mount_dir_pname(vob_oid, sizeof mount_dir, mount_dir, &answer);
    // *flag gets the driver's answer, or 0 when the driver did not run; register_tagged may
    // overwrite it later.
    if (flag != nullptr) *flag = answer;
    if (status == TBS_ST_OK) {
        status = map_mount_pname_to_vobh(mount_dir, 0, quiet, vobh);
    } else if (rgy_fallback) {
        // A held handle that has no mount directory is preferred over registering from the
        // registry, and *not_mounted then stays 0.
        if (held != nullptr) {
            *vobh = held;
            return TBS_ST_OK;
        }
        if (not_mounted != nullptr) *not_mounted = 1;
        status = register_tagged(*vob_oid, quiet, vobh, flag);
    } else {
        // The driver's failure status is kept, so the can't-locate message below follows the
        // not-mounted one.
        map_error(quiet, kMsgNotMounted);
    }
    if (status != TBS_ST_OK) {
        *vobh = nullptr;
        map_error(quiet, MAP_MSG_CANT_LOCATE_OID, map_internal::oid_text(vob_oid));
    }
    return status;
}

extern "C" tbs_status_t map_vob_oid_to_vobh(const tbs_oid_t *vob_oid, vob_vob_h_t *vobh, int *flag) {
    // Registry fallback is on, messages are shown and no not-mounted report is wanted.
    return map_vob_oid_to_vobh_genl(vob_oid, 1, 0, vobh, nullptr, flag);
}
