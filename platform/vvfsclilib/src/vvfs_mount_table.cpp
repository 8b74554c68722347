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

constexpr std::size_t kMaxString = FILEUTL_MAX_PNAME - 1;
constexpr std::size_t kMinFields = 6;
constexpr std::size_t kMaxFields = 7;

std::vector<std::string_view> split(std::string_view line, char separator) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = line.find(separator, start);
        fields.push_back(line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return fields;
        start = end + 1;
    }
}

bool options_crack(const std::string &options) {
    if (options.empty()) return true;
    const stg_area_t area = stg_create_area(1024);
    if (area == STG_AREA_NULL) return false;
    u_int count = 0;
    char **pools = nullptr;
    char **locals = nullptr;
    const tbs_status_t status = poolmap_crack_mntopts(options.c_str(), area, &count, &pools, &locals);
    stg_delete_area(area);
    return status == TBS_ST_OK;
}

bool parse_line(std::string_view line, MountEntry &entry) {
    const std::vector<std::string_view> fields = split(line, '\t');
    if (fields.size() < kMinFields || fields.size() > kMaxFields) return false;
    for (const std::string_view field : fields) {
        if (field.size() > kMaxString || field.find('\0') != std::string_view::npos) return false;
    }
    entry.tag = fields[0];
    entry.local_stg = fields[1];
    entry.server_stg = fields[2];
    entry.host = fields[3];
    entry.options = fields.size() > 6 ? std::string(fields[6]) : std::string();
    const std::string oid(fields[4]);
    const std::string uuid(fields[5]);
    return fileutl_is_abspn(entry.tag.c_str()) && tbs_str_to_oid(oid.c_str(), &entry.vob_oid) == TBS_ST_OK &&
           tbs_str_to_uuid(uuid.c_str(), &entry.replica_uuid) == TBS_ST_OK && options_crack(entry.options);
}

// path after the view root and one view tag, or empty when it is not below them.
std::string_view in_view(std::string_view path, const std::string &root) {
    if (root.empty() || path.size() <= root.size()) return {};
    const std::string head(path.substr(0, root.size()));
    const char next = path[root.size()];
    if (!fileutl_pname_equal(head.c_str(), root.c_str()) || (next != '/' && next != '\\')) return {};
    std::string_view rest = path.substr(root.size() + 1);
    const std::size_t separator = rest.find_first_of("/\\");
    return separator == std::string_view::npos ? std::string_view() : rest.substr(separator);
}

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

tbs_status_t parse_mount_table(std::string_view text, std::vector<MountEntry> &entries, int *bad_line) {
    entries.clear();
    int number = 0;
    for (std::string_view line : split(text, '\n')) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        MountEntry entry;
        if (!parse_line(line, entry)) {
            entries.clear();
            if (bad_line != nullptr) *bad_line = number;
            return TBS_ST_INVALID_ARG;
        }
        entries.push_back(std::move(entry));
    }
    return TBS_ST_OK;
}

tbs_status_t load_mount_table(std::vector<MountEntry> &entries) {
    entries.clear();
    char path[FILEUTL_MAX_PNAME];
    if (ks_home_path(path, sizeof path, "vvfs/mounts") != 0) return TBS_ST_NAME_TOO_LONG;
    std::ifstream in(path, std::ios::binary);
    if (!in) return TBS_ST_OK;
    std::ostringstream text;
    text << in.rdbuf();
    return parse_mount_table(text.str(), entries, nullptr);
}

const MountEntry *find_mount(const std::vector<MountEntry> &entries, std::string_view path, bool *is_root) {
    *is_root = false;
    if (const MountEntry *found = longest_mount(entries, std::string(path), is_root)) return found;
    char root[FILEUTL_MAX_PNAME];
    if (fileutl_vvfs_root(root, sizeof root) != 0) return nullptr;
    const std::string_view rest = in_view(path, root);
    return rest.empty() ? nullptr : longest_mount(entries, std::string(rest), is_root);
}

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
