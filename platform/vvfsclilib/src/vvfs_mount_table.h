// The stand-in driver's mount table ($HELVANE_HOME/vvfs/mounts, see vvfsclilib/vvfs_mount.h).
#ifndef VVFSCLILIB_VVFS_MOUNT_TABLE_H
#define VVFSCLILIB_VVFS_MOUNT_TABLE_H

#include <string>
#include <string_view>
#include <vector>

#include "tbs_status.h"
#include "vvfsclilib/vvfs_mount.h"

namespace vvfsx {

// The tab-separated fields of a table line.
std::vector<std::string_view> split_fields(std::string_view line, char separator = '\t');

// Parses every line of a table's text (a trailing CR dropped; blank lines and lines starting
// with "#" skipped) with parse_line(line, entry). 0, or 1072 with *bad_line (may be null) set
// to the first line refused (counted from 1) and entries empty.
template <class Entry, class Parse>
tbs_status_t parse_table(std::string_view text, std::vector<Entry> &entries, int *bad_line, Parse parse_line) {
    entries.clear();
    int number = 0;
    std::size_t start = 0;
    while (start <= text.size()) {
        ++number;
        const std::size_t end = text.find('\n', start);
        const std::size_t length = end == std::string_view::npos ? std::string_view::npos : end - start;
        std::string_view line = text.substr(start, length);
        start = end == std::string_view::npos ? text.size() + 1 : end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        Entry entry;
        if (!parse_line(line, entry)) {
            entries.clear();
            if (bad_line != nullptr) *bad_line = number;
            return TBS_ST_INVALID_ARG;
        }
        entries.push_back(std::move(entry));
    }
    return TBS_ST_OK;
}

// The text of $HELVANE_HOME/<name> (empty when the file does not exist). 0 or 1084.
tbs_status_t read_home_table(const char *name, std::string &text);

// A field of a table: below 1024 bytes and without a NUL.
bool field_fits(std::string_view field);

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
// The view tag and the rest (from its separator on, empty at the view's own root) of a path
// below the view root (fileutl_vvfs_root); false when path is not below it.
bool split_view_path(std::string_view path, std::string_view *tag, std::string_view *rest);

const MountEntry *find_replica(const std::vector<MountEntry> &entries, const tbs_uuid_t &replica_uuid);
const MountEntry *find_vob(const std::vector<MountEntry> &entries, const tbs_oid_t &vob_oid);

// Copies value into a caller's buffer (nothing when none is given): the returned length is
// the value's length; 1084 when it does not fit.
tbs_status_t put_string(vvfs_strbuf_t &out, const std::string &value);

}  // namespace vvfsx

#endif
