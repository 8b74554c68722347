// The stand-in driver's mount table ($HELVANE_HOME/vvfs/mounts, see vvfsclilib/vvfs_mount.h).
#ifndef VVFSCLILIB_VVFS_MOUNT_TABLE_H
#define VVFSCLILIB_VVFS_MOUNT_TABLE_H

#include <string>
#include <string_view>
#include <vector>

#include "tbs_status.h"
#include "vvfsclilib/vvfs_mount.h"

namespace vvfsx {

struct MountEntry {
    std::string tag;
    std::string local_stg;
    std::string server_stg;
    std::string host;
    tbs_oid_t vob_oid{};
    tbs_uuid_t replica_uuid{};
    std::string options;
};

// Parses the table's text. 0, or 1072 with *bad_line set to the first malformed line
// (counted from 1) and entries empty.
tbs_status_t parse_mount_table(std::string_view text, std::vector<MountEntry> &entries, int *bad_line);
// Reads and parses the table; an absent file is an empty table.
tbs_status_t load_mount_table(std::vector<MountEntry> &entries);

// The mount that holds path (longest tag first), or null; *is_root tells whether path is its
// mount directory.
const MountEntry *find_mount(const std::vector<MountEntry> &entries, std::string_view path, bool *is_root);
const MountEntry *find_replica(const std::vector<MountEntry> &entries, const tbs_uuid_t &replica_uuid);
const MountEntry *find_vob(const std::vector<MountEntry> &entries, const tbs_oid_t &vob_oid);

// Copies value into a caller's buffer (nothing when none is given): the returned length is
// the value's length; 1084 when it does not fit.
tbs_status_t put_string(vvfs_strbuf_t &out, const std::string &value);

}  // namespace vvfsx

#endif
