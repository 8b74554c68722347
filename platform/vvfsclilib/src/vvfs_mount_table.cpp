// The stand-in driver's mount table: parsing, reading and lookups.
#include "vvfs_mount_table.h"

#include <cstring>
#include <fstream>
#include <sstream>

#include "kssvclib/fileutl.h"
#include "kssvclib/fileutl_vvfs.h"
#include "kssvclib/ks_home.h"
#include "kssvclib/stg.h"
#include "xdrlib/poolmap.h"

namespace vvfsx {
namespace {

// A line needs the six fixed fields; the seventh, the mount options, may be left off.
constexpr std::size_t kMinFields = 6;
constexpr std::size_t kMaxFields = 7;

// Only the status of cracking the options matters; the pool lists are never read, and the area is
// deleted before returning. Empty options pass without being cracked.
bool options_crack(const std::string &options) {
    if (options.empty()) return true;
    const stg_area_t area = stg_create_area(1024);
    // If no area can be created, the line counts as malformed.
    if (area == STG_AREA_NULL) return false;
    u_int count = 0;
    char **pools = nullptr;
    char **locals = nullptr;
    const tbs_status_t status = poolmap_crack_mntopts(options.c_str(), area, &count, &pools, &locals);
    stg_delete_area(area);
    return status == TBS_ST_OK;
}

// Field order is tag, local storage, server storage, host, VOB oid, replica uuid, options. The tag
// must be an absolute pathname. On a false return the entry may be partly filled; parse_table then
// drops it.
bool parse_line(std::string_view line, MountEntry &entry) {
    const std::vector<std::string_view> fields = split_fields(line);
    if (fields.size() < kMinFields || fields.size() > kMaxFields) return false;
    for (const std::string_view field : fields) {
        if (!field_fits(field)) return false;
    }
    entry.tag = fields[0];
    entry.local_stg = fields[1];
    entry.server_stg = fields[2];
    entry.host = fields[3];
    entry.options = fields.size() > 6 ? std::string(fields[6]) : std::string();
    // The oid and uuid are copied into std::string because the converters take NUL-terminated
    // text, and a string_view into the line has no terminator.
    const std::string oid(fields[4]);
    const std::string uuid(fields[5]);
    return fileutl_is_abspn(entry.tag.c_str()) && tbs_str_to_oid(oid.c_str(), &entry.vob_oid) == TBS_ST_OK &&
           tbs_str_to_uuid(uuid.c_str(), &entry.replica_uuid) == TBS_ST_OK && options_crack(entry.options);
}


// Keeps the matching entry whose tag is strictly longest, so an equally long later tag never
// replaces an earlier one. For example, with tags /vobs/a and /vobs/a/b and path /vobs/a/b/c, the
// second is chosen. *is_root is left alone when nothing matches.
const MountEntry *longest_mount(const std::vector<MountEntry> &entries, const std::string &path, bool *is_root) {
    const MountEntry *best = nullptr;
    for (const MountEntry &entry : entries) {
        if ((best == nullptr || entry.tag.size() > best->tag.size()) &&
            fileutl_pname_equal_or_parent(entry.tag.c_str(), path.c_str())) {
            best = &entry;
        }
    }
    if (best != nullptr) *is_root = fileutl_pname_equal(best->tag.c_str(), path.c_str()) != 0;
    return best;
}

}  // namespace

// Empty fields are kept, and n separators always yield n+1 views into line. For example, "a\t\tb"
// gives "a", "", "b", and an empty line gives one empty field.
std::vector<std::string_view> split_fields(std::string_view line, char separator) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = line.find(separator, start);
        fields.push_back(line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return fields;
        start = end + 1;
    }
}

bool field_fits(std::string_view field) {
    return field.size() < FILEUTL_MAX_PNAME && field.find('\0') == std::string_view::npos;
}

// Only a home path that is too long fails. A file that cannot be opened, whether absent or
// unreadable, reads as an empty table. The file is read in binary, so CRs stay and parse_table
// strips them.
tbs_status_t read_home_table(const char *name, std::string &text) {
    text.clear();
    char path[FILEUTL_MAX_PNAME];
    if (ks_home_path(path, sizeof path, name) != 0) return TBS_ST_NAME_TOO_LONG;
    std::ifstream in(path, std::ios::binary);
    if (!in) return TBS_ST_OK;
    std::ostringstream content;
    content << in.rdbuf();
    text = content.str();
    return TBS_ST_OK;
}

tbs_status_t parse_mount_table(std::string_view text, std::vector<MountEntry> &entries, int *bad_line) {
    return parse_table(text, entries, bad_line, parse_line);
}

tbs_status_t load_mount_table(std::vector<MountEntry> &entries) {
    entries.clear();
    std::string text;
    if (const tbs_status_t status = read_home_table("vvfs/mounts", text); status != TBS_ST_OK) return status;
    return parse_mount_table(text, entries, nullptr);
}

// First tries the path as given. Failing that, for a path below the view root it tries the part
// after the view tag: root/v1/vobs/a/x is looked up as /vobs/a/x. A view's own root (empty rest)
// belongs to no mount.
const MountEntry *find_mount(const std::vector<MountEntry> &entries, std::string_view path, bool *is_root) {
    *is_root = false;
    if (const MountEntry *found = longest_mount(entries, std::string(path), is_root)) return found;
    std::string_view tag;
    std::string_view rest;
    if (!split_view_path(path, &tag, &rest) || rest.empty()) return nullptr;
    return longest_mount(entries, std::string(rest), is_root);
}

// For example, with root /view, "/view/v1/vobs" gives tag "v1" and rest "/vobs", and "/view/v1"
// gives rest "". "/view/" is too short and "/view//x" has an empty tag, so both are false.
bool split_view_path(std::string_view path, std::string_view *tag, std::string_view *rest) {
    char root[FILEUTL_MAX_PNAME];
    if (fileutl_vvfs_root(root, sizeof root) != 0) return false;
    const std::size_t root_size = std::strlen(root);
    // At least one byte must follow the root and its separator.
    if (root_size == 0 || path.size() <= root_size + 1) return false;
    const std::string head(path.substr(0, root_size));
    const char next = path[root_size];
    if (!fileutl_pname_equal(head.c_str(), root) || (next != '/' && next != '\\')) return false;
    const std::string_view below = path.substr(root_size + 1);
    const std::size_t separator = below.find_first_of("/\\");
    *tag = below.substr(0, separator);
    *rest = separator == std::string_view::npos ? std::string_view() : below.substr(separator);
    return !tag->empty();
}

// Returns the first match in table order.
const MountEntry *find_replica(const std::vector<MountEntry> &entries, const tbs_uuid_t &replica_uuid) {
    for (const MountEntry &entry : entries) {
        if (tbs_uuid_eq(&entry.replica_uuid, &replica_uuid)) return &entry;
    }
    return nullptr;
}

const MountEntry *find_vob(const std::vector<MountEntry> &entries, const tbs_oid_t &vob_oid) {
    for (const MountEntry &entry : entries) {
        if (tbs_oid_eq(&entry.vob_oid, &vob_oid)) return &entry;
    }
    return nullptr;
}

// len is always set to the full length, even on failure, so the caller can learn the size needed.
// The terminator needs room: with size 4, "abc" fits but "abcd" leaves an empty buffer and fails.
tbs_status_t put_string(vvfs_strbuf_t &out, const std::string &value) {
    if (out.buf == nullptr || out.size == 0) return TBS_ST_OK;
    out.len = static_cast<uint32_t>(value.size());
    if (value.size() >= out.size) {
        out.buf[0] = '\0';
        return TBS_ST_NAME_TOO_LONG;
    }
    std::memcpy(out.buf, value.c_str(), value.size() + 1);
    return TBS_ST_OK;
}

}  // namespace vvfsx
