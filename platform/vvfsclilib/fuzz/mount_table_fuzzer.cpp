// Feeds arbitrary bytes to the stand-in driver's mount-table parser.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "vvfs_mount_table.h"

// Traps in three cases: a failed parse that still leaves entries behind, an entry whose
// replica_uuid find_replica cannot locate in the parsed list, or an entry with an empty tag.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<vvfsx::MountEntry> entries;
    int bad_line = 0;
    const tbs_status_t status =
        vvfsx::parse_mount_table(std::string_view(reinterpret_cast<const char *>(data), size), entries, &bad_line);
    if (status != TBS_ST_OK && !entries.empty()) __builtin_trap();
    for (const vvfsx::MountEntry &entry : entries) {
        if (vvfsx::find_replica(entries, entry.replica_uuid) == nullptr || entry.tag.empty()) __builtin_trap();
    }
    return 0;
}
