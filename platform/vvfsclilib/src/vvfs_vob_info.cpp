// Operation 10: VOB information by pathname, replica uuid, VOB oid, or the next mount.
#include <cerrno>
#include <cstring>
#include <string_view>

#include "vvfs_mount_table.h"
#include "vvfs_ops.h"

namespace {

using vvfsx::MountEntry;

// Counts the table lines that carry the same VOB oid.
uint32_t mounts_of(const std::vector<MountEntry> &entries, const tbs_oid_t &vob_oid) {
    uint32_t count = 0;
    for (const MountEntry &entry : entries) count += tbs_oid_eq(&entry.vob_oid, &vob_oid) ? 1 : 0;
    return count;
}

tbs_status_t answer(vvfs_vob_info_req_t &request, const std::vector<MountEntry> &entries, const MountEntry &entry) {
    request.vob_oid = entry.vob_oid;
    request.replica_uuid = entry.replica_uuid;
    // answer is 1 only when the VOB is mounted exactly once in the table; two or more mounts give
    // 0.
    request.answer = mounts_of(entries, entry.vob_oid) == 1 ? 1 : 0;
    tbs_status_t status = TBS_ST_OK;
    // As in the view answer, every string is tried and the first failure is kept. The test below
    // shows that a host buffer too small gets TBS_ST_NAME_TOO_LONG with len holding the full
    // length.
    for (auto [out, value] : {std::pair{&request.tag, &entry.tag}, std::pair{&request.stg, &entry.local_stg},
                              std::pair{&request.host, &entry.host}, std::pair{&request.server_stg, &entry.server_stg}}) {
        const tbs_status_t put = vvfsx::put_string(*out, *value);
        if (status == TBS_ST_OK) status = put;
    }
    return status;
}

// A key that names more than its stated length, or a size that does not hold it, is refused.
bool key_fits(const char *text, uint32_t length, uint32_t size) {
    return text != nullptr && length < size && std::memchr(text, '\0', length + 1) == text + length;
}

int vob_info(int sub_operation, const uintptr_t *, void *record, size_t size, tbs_status_t *status) {
    if (record == nullptr || size != sizeof(vvfs_vob_info_req_t)) return EINVAL;
    auto &request = *static_cast<vvfs_vob_info_req_t *>(record);
    // Only the pathname kind comes with VVFS_SUBOP_PNAME, and every other kind must come with
    // VVFS_SUBOP_PLAIN. A kind outside the range is refused as well.
    const int wanted_sub = request.kind == VVFS_VOB_BY_PNAME ? VVFS_SUBOP_PNAME : VVFS_SUBOP_PLAIN;
    if (request.kind < VVFS_VOB_BY_PNAME || request.kind > VVFS_VOB_NEXT_MOUNT || sub_operation != wanted_sub) {
        return EINVAL;
    }
    std::vector<MountEntry> entries;
    if ((*status = vvfsx::load_mount_table(entries)) != TBS_ST_OK) return 0;
    const MountEntry *found = nullptr;
    switch (request.kind) {
        case VVFS_VOB_BY_PNAME: {
            if (!key_fits(request.key.pname, request.pname_len, request.pname_size) ||
                (request.lookup_mode != VVFS_LOOKUP_LSTAT && request.lookup_mode != VVFS_LOOKUP_FOLLOW)) {
                return EINVAL;
            }
            bool is_root = false;
            found = vvfsx::find_mount(entries, std::string_view(request.key.pname, request.pname_len), &is_root);
            if (found == nullptr) {
                *status = TBS_ST_NO_SUCH_FILE;
                return 0;
            }
            break;
        }
        case VVFS_VOB_BY_REPLICA:
        case VVFS_VOB_BY_OID: {
            // A null key is EFAULT. Both a uuid and an oid are copied from key.id, and only the
            // one that matches the kind is used.
            if (request.key.id == nullptr) return EFAULT;
            tbs_uuid_t key{};
            std::memcpy(&key, request.key.id, sizeof key);
            tbs_oid_t oid{};
            std::memcpy(&oid, request.key.id, sizeof oid);
            found = request.kind == VVFS_VOB_BY_REPLICA ? vvfsx::find_replica(entries, key) : vvfsx::find_vob(entries, oid);
            break;
        }
        // VVFS_VOB_NEXT_MOUNT treats key.position as a cursor in table order: each hit returns
        // that entry and advances the cursor. With two mounts, the calls at 0 and 1 succeed and
        // leave 2, and the third call finds nothing while the cursor stays.
        default: {
            const uint32_t position = request.key.position;
            if (position < entries.size()) {
                found = &entries[position];
                request.key.position = position + 1;
            }
            break;
        }
    }
    *status = found != nullptr ? answer(request, entries, *found) : TBS_ST_NOT_FOUND;
    return 0;
}

const vvfsx::OpRegistrar registered(VVFS_OP_VOB_INFO, &vob_info);

}  // namespace
