// Operations 4, 12 and 35 on the object a pathname names in a registered view: its handle, a
// change of its meta type, and marking it audited.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "vvfs_mount_table.h"
#include "vvfs_ops.h"
#include "vvfs_state.h"
#include "vvfs_view_table.h"
#include "kssvclib/fileutl.h"
#include "vvfsclilib/vvfs_ctl.h"

namespace {

// The two halves of a file handle: the uuid that scopes it and the pathname hash.
struct Found {
    tbs_uuid_t uuid{};
    uint64_t hash = 0;
};

// Splits on both separators and drops empty parts: "/a//b\\c/" gives a, b, c.
std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> parts;
    while (!path.empty()) {
        const size_t end = std::min(path.find_first_of("/\\"), path.size());
        if (end != 0) parts.push_back(path.substr(0, end));
        path.remove_prefix(std::min(end + 1, path.size()));
    }
    return parts;
}

// The path below the mount's directory, "/" before each component ("" at the VOB's root).
std::string below_mount(const vvfsx::MountEntry &mount, const std::string &pname) {
    std::string_view tag;
    std::string_view rest;
    std::string_view path = pname;
    if (vvfsx::split_view_path(pname, &tag, &rest) &&
        fileutl_pname_equal_or_parent(mount.tag.c_str(), std::string(rest).c_str())) {
        path = rest;
    }
    const std::vector<std::string_view> parts = components(path);
    std::string below;
    // Skips as many leading components as the mount tag has without comparing them, so it relies
    // on mount being the one that holds pname. For example, mount /vobs/a and pname
    // /vobs/a/src/x.c give "/src/x.c".
    for (size_t i = components(mount.tag).size(); i < parts.size(); ++i) below.append("/").append(parts[i]);
    return below;
}

// The object of a pathname: 0 with *status set (1052 when neither a file nor an entry
// stands for it), or ENOTTY below no registered view.
int find(int sub_operation, const uintptr_t *path, Found &found, tbs_status_t *status) {
    std::string pname;
    if (const int error = vvfsx::pathname_of(sub_operation, path, pname); error != 0) return error;
    std::vector<vvfsx::ViewEntry> views;
    std::vector<vvfsx::ObjectEntry> objects;
    std::vector<vvfsx::MountEntry> mounts;
    // All three tables are loaded before the view lookup. A failure in any of them returns 0 with
    // that status, even for a pathname below no view.
    if ((*status = vvfsx::load_view_table(views)) != TBS_ST_OK ||
        (*status = vvfsx::load_object_table(objects)) != TBS_ST_OK ||
        (*status = vvfsx::load_mount_table(mounts)) != TBS_ST_OK) {
        return 0;
    }
    const vvfsx::ViewEntry *view = vvfsx::find_view(views, pname);
    if (view == nullptr) return ENOTTY;
    std::string file_name = pname;
    // Backslashes become slashes for the system stat call.
    std::replace(file_name.begin(), file_name.end(), '\\', '/');
    struct stat file{};
    const bool follow = (static_cast<unsigned int>(sub_operation) & VVFS_CMD_NOFOLLOW) == 0;
    const bool exists = (follow ? stat(file_name.c_str(), &file) : lstat(file_name.c_str(), &file)) == 0;
    if (!exists && vvfsx::find_object(objects, pname) == nullptr) {
        *status = TBS_ST_NO_SUCH_FILE;
        return 0;
    }
    bool is_root = false;
    const vvfsx::MountEntry *mount = vvfsx::find_mount(mounts, pname, &is_root);
    // Inside a mount, the handle is keyed to the replica and the path below the mount. The same
    // path below the mount therefore gets the same handle whichever view it is reached through.
    // Outside a mount, the view uuid and the whole slashed pathname are used.
    found.uuid = mount != nullptr ? mount->replica_uuid : view->view_uuid;
    const std::string hashed = mount != nullptr ? below_mount(*mount, pname) : file_name;
    found.hash = vvfs_pname_hash(hashed.data(), hashed.size());
    *status = TBS_ST_OK;
    return 0;
}

int fhandle(int sub_operation, const uintptr_t *path, void *record, size_t size, tbs_status_t *status) {
    auto *out = vvfsx::record_of<vvfs_fhandle_t>(record, size);
    if (out == nullptr) return EINVAL;
    Found found;
    // *out is written only after find succeeds; on any failure it is left untouched.
    if (const int error = find(sub_operation, path, found, status); error != 0 || *status != TBS_ST_OK) return error;
    *out = vvfs_fhandle_t{};
    out->uuid = found.uuid;
    // The high 32 bits go into the first word and the low 32 bits into the second.
    out->words[0] = static_cast<uint32_t>(found.hash >> 32);
    out->words[1] = static_cast<uint32_t>(found.hash);
    return 0;
}

// The objects table with the pathname's entry given the meta type: its line's second field
// replaced, or a view-private entry appended for a pathname without one.
std::string with_mtype(const std::string &table, const std::string &pname, uint32_t mtype) {
    // Only the first non-comment line with at least two tabs whose first field names the pathname
    // is changed. Every line is rewritten with a trailing newline. For example, "p\t3\tx" with
    // mtype 7 becomes "p\t7\tx\n". A missing pathname is appended as "p\t7\t\t\n".
    std::string out;
    bool replaced = false;
    size_t start = 0;
    while (start < table.size()) {
        size_t end = table.find('\n', start);
        if (end == std::string::npos) end = table.size();
        std::string line = table.substr(start, end - start);
        start = end + 1;
        const size_t first_tab = line.find('\t');
        const size_t second_tab = first_tab == std::string::npos ? first_tab : line.find('\t', first_tab + 1);
        if (!replaced && !line.empty() && line.front() != '#' && second_tab != std::string::npos &&
            fileutl_pname_equal(line.substr(0, first_tab).c_str(), pname.c_str())) {
            line.replace(first_tab + 1, second_tab - first_tab - 1, std::to_string(mtype));
            replaced = true;
        }
        out += line + "\n";
    }
    if (!replaced) out += pname + "\t" + std::to_string(mtype) + "\t\t\n";
    return out;
}

int change_mtype(int sub_operation, const uintptr_t *path, void *record, size_t size, tbs_status_t *status) {
    const auto *mtype = vvfsx::record_of<uint32_t>(record, size);
    if (mtype == nullptr) return EINVAL;
    Found found;
    // find checks that the pathname lies in a registered view and exists, before the table is
    // rewritten.
    if (const int error = find(sub_operation, path, found, status); error != 0 || *status != TBS_ST_OK) return error;
    std::string pname;
    // The result is not checked: find has just parsed the same arguments successfully.
    vvfsx::pathname_of(sub_operation, path, pname);
    std::string table;
    if ((*status = vvfsx::read_home_table("vvfs/objects", table)) != TBS_ST_OK) return 0;
    *status = vvfsx::write_home_table("vvfs/objects", with_mtype(table, pname, *mtype));
    return 0;
}

// The record must be two 32-bit words, but they are never read. Only the lookup's outcome is
// returned, and nothing is recorded.
int set_audited(int sub_operation, const uintptr_t *path, void *record, size_t size, tbs_status_t *status) {
    if (record == nullptr || size != 2 * sizeof(uint32_t)) return EINVAL;
    Found found;
    return find(sub_operation, path, found, status);
}

}  // namespace

extern "C" uint64_t vvfs_pname_hash(const char *pname, size_t length) {
    uint64_t hash = 14695981039346656037ull;
    for (size_t i = 0; i < length; ++i) {
        // Backslash is hashed as slash, and bytes are taken as unsigned char.
        hash ^= static_cast<unsigned char>(pname[i] == '\\' ? '/' : pname[i]);
        hash *= 1099511628211ull;
    }
    // A zero result becomes 1, so the hash is never 0.
    return hash != 0 ? hash : 1;
}

namespace {

const vvfsx::OpRegistrar registered_4(VVFS_OP_FHANDLE, &fhandle);
const vvfsx::OpRegistrar registered_12(VVFS_OP_CHANGE_MTYPE, &change_mtype);
const vvfsx::OpRegistrar registered_35(VVFS_OP_SET_AUDITED_OBJ, &set_audited);

}  // namespace
