// The stand-in driver's registered views and view objects (see vvfsclilib/vvfs_view.h).
#ifndef VVFSCLILIB_VVFS_VIEW_TABLE_H
#define VVFSCLILIB_VVFS_VIEW_TABLE_H

#include <string>
#include <string_view>
#include <vector>

#include "tbs_status.h"
#include "vvfsclilib/vvfs_view.h"

namespace vvfsx {

struct ViewEntry {
    std::string tag;
    std::string stg;
    std::string host;
    std::string host_pname;
    tbs_uuid_t view_uuid{};
};

struct ObjectEntry {
    std::string pname;
    uint32_t mtype = 0;
    tbs_oid_t elem_oid{};
    tbs_oid_t obj_oid{};
    bool view_private = false;  // no object oid of its own
};

// Parse the tables' texts: 0, or 1072 with *bad_line (may be null) set to the first malformed
// line and entries empty.
tbs_status_t parse_view_table(std::string_view text, std::vector<ViewEntry> &entries, int *bad_line);
tbs_status_t parse_object_table(std::string_view text, std::vector<ObjectEntry> &entries, int *bad_line);
// Read and parse them; an absent file is an empty table.
tbs_status_t load_view_table(std::vector<ViewEntry> &entries);
tbs_status_t load_object_table(std::vector<ObjectEntry> &entries);

// The registered view below whose root path lies, or null.
const ViewEntry *find_view(const std::vector<ViewEntry> &entries, std::string_view path);
// The entry of path, or null.
const ObjectEntry *find_object(const std::vector<ObjectEntry> &entries, std::string_view path);

}  // namespace vvfsx

#endif
