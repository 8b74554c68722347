// Feeds arbitrary bytes to the stand-in driver's table parsers: an input starting with "T"
// goes (less that byte) to the registered-view parser, one starting with "O" to the
// view-object parser, any other to the mount-table parser.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "vvfs_mount_table.h"
#include "vvfs_view_table.h"

namespace {

template <class Entry>
void check(tbs_status_t status, const std::vector<Entry> &entries) {
    if (status != TBS_ST_OK && !entries.empty()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    int bad_line = 0;
    if (!text.empty() && text.front() == 'T') {
        std::vector<vvfsx::ViewEntry> views;
        check(vvfsx::parse_view_table(text.substr(1), views, &bad_line), views);
        for (const vvfsx::ViewEntry &view : views) {
            if (view.tag.empty() || view.tag.find_first_of("/\\") != std::string::npos) __builtin_trap();
        }
        return 0;
    }
    if (!text.empty() && text.front() == 'O') {
        std::vector<vvfsx::ObjectEntry> objects;
        check(vvfsx::parse_object_table(text.substr(1), objects, &bad_line), objects);
        for (const vvfsx::ObjectEntry &object : objects) {
            if (vvfsx::find_object(objects, object.pname) == nullptr) __builtin_trap();
        }
        return 0;
    }
    std::vector<vvfsx::MountEntry> entries;
    check(vvfsx::parse_mount_table(text, entries, &bad_line), entries);
    for (const vvfsx::MountEntry &entry : entries) {
        if (vvfsx::find_replica(entries, entry.replica_uuid) == nullptr || entry.tag.empty()) __builtin_trap();
    }
    return 0;
}
