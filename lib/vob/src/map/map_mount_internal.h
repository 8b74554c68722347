// The mount modules' road to the file-system driver and the snapshot-view layer.
#ifndef VOBSTORLIB_MAP_MOUNT_INTERNAL_H
#define VOBSTORLIB_MAP_MOUNT_INTERNAL_H

#include <cstddef>
#include <cstdint>

#include "tbs_status.h"
#include "vobstorlib/map_mount.h"

namespace mfs_internal {

constexpr const char *kTag = "vob/mfs";
constexpr const char *kSource = "lib/vob/mfs";

// An open driver handle, closed with the object.
class Driver {
public:
    Driver() = default;
    ~Driver();
    Driver(const Driver &) = delete;
    Driver &operator=(const Driver &) = delete;
    // Opens the driver (quietly, or with its messages); 1003 while driver bit 0 is set.
    tbs_status_t open(bool quiet);
    vvfs_root_t root() const { return root_; }
    // Hands the open handle to the caller, who closes it.
    vvfs_root_t release() {
        vvfs_root_t root = root_;
        root_ = nullptr;
        return root;
    }

private:
    vvfs_root_t root_ = nullptr;
};

// Runs one driver operation, repeating an interruption at most MFS_MAX_INTERRUPT_REPEATS
// times. The driver's status when the operation ran (*error 0); otherwise the system error
// (also in *error when given) as a status, an exhausted repeat also printed.
tbs_status_t run(vvfs_root_t root, int operation, int sub_operation, const uintptr_t path[6], void *record,
                 std::size_t size, int *error = nullptr);

// The driver's VOB-information operation on a request (sub-operation 0), opening the driver
// quietly; with a buffer for A when size is non-zero. Statuses and *error as run's.
tbs_status_t vob_info(vvfs_vob_info_req_t &request, std::size_t size, char *buffer, int *error = nullptr);

// The snapshot-view layer's lookup of a pathname: VOB oid, VOB-root flag and replica uuid
// (each may be null). 1003 when driver bit 1 is set or the layer is not in the process.
tbs_status_t snapshot_lookup(const char *pname, int lookup, tbs_oid_t *vob_oid, int *is_root,
                             tbs_uuid_t *replica_uuid);

// A caller's buffer as a driver string buffer (nothing asked for when null).
vvfs_strbuf_t strbuf(char *buffer, std::size_t size);

}  // namespace mfs_internal

#endif
