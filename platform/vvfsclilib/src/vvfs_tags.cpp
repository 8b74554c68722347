// Operations 7, 8, 38, 43, 44, 54 and 62: view tags registered with the driver and their
// exports.
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "tbssvclib/tbs_ids.h"
#include "vvfs_mount_table.h"
#include "vvfs_ops.h"
#include "vvfs_state.h"
#include "vvfs_view_table.h"
#include "vvfsclilib/vvfs_ctl.h"

namespace {

// The family codes written into vvfs/registered for IPv4 and IPv6 registrations, used in place of
// the local AF_INET and AF_INET6 values.
constexpr uint32_t kWireInet = 2;
constexpr uint32_t kWireInet6 = 23;

// One line of vvfs/tags, in the five-field order parse_view reads back. string_arg already refused
// tabs and line ends in the four strings, so no field can break the layout.
std::string view_line(const vvfsx::ViewEntry &view) {
    char uuid[TBS_ID_STR_SIZE];
    return view.tag + "\t" + view.stg + "\t" + view.host + "\t" + view.host_pname + "\t" +
           tbs_uuid_to_str(&view.view_uuid, uuid) + "\n";
}

// The whole table is rewritten from the vector; an empty vector leaves an empty file.
tbs_status_t save_views(const std::vector<vvfsx::ViewEntry> &views) {
    std::string text;
    for (const vvfsx::ViewEntry &view : views) text += view_line(view);
    return vvfsx::write_home_table("vvfs/tags", text);
}

// A linear, case-sensitive search for the exact tag; end() when it is absent.
std::vector<vvfsx::ViewEntry>::iterator find_tag(std::vector<vvfsx::ViewEntry> &views, const std::string &tag) {
    auto at = views.begin();
    while (at != views.end() && at->tag != tag) ++at;
    return at;
}

// Shared by operations 7 and 62, whose record types differ but have the same named fields.
// Arguments are checked in order: the record size, the four strings, a nonempty tag with no slash
// or backslash (so it stays one path component), then the address family. Any failure returns
// EINVAL and leaves *status untouched.
template <class Record>
int register_tag(void *arg, size_t size, tbs_status_t *status) {
    Record *request = vvfsx::record_of<Record>(arg, size);
    if (request == nullptr) return EINVAL;
    vvfsx::ViewEntry entry;
    if (!vvfsx::string_arg(request->tag, entry.tag) || !vvfsx::string_arg(request->stg, entry.stg) ||
        !vvfsx::string_arg(request->host, entry.host) || !vvfsx::string_arg(request->host_pname, entry.host_pname) ||
        entry.tag.empty() || entry.tag.find_first_of("/\\") != std::string::npos) {
        return EINVAL;
    }
    const int family = request->addr.sa.sa_family;
    if (family != AF_INET && family != AF_INET6) return EINVAL;
    entry.view_uuid = request->view_uuid;
    std::vector<vvfsx::ViewEntry> views;
    // Read, modify, write: an existing tag is overwritten in place, keeping its position, and a
    // new tag is appended.
    if ((*status = vvfsx::load_view_table(views)) != TBS_ST_OK) return 0;
    if (auto at = find_tag(views, entry.tag); at != views.end()) {
        *at = entry;
    } else {
        views.push_back(entry);
    }
    if ((*status = save_views(views)) != TBS_ST_OK) return 0;
    // The log line is appended only after the table is saved. An IPv4 registration on port 371
    // with flags 0 logs "<tag>\t2\t371\t0".
    const ks_sockaddr_storage_t &addr = request->addr;
    *status = vvfsx::append_home_line(
        "vvfs/registered", entry.tag + "\t" + std::to_string(family == AF_INET ? kWireInet : kWireInet6) + "\t" +
                               std::to_string(ks_sockaddr_port(&addr)) + "\t" + std::to_string(request->flags));
    return 0;
}

int register_plain(int, const uintptr_t *, void *arg, size_t size, tbs_status_t *status) {
    return register_tag<vvfs_tag_req_t>(arg, size, status);
}

int register_ex(int, const uintptr_t *, void *arg, size_t size, tbs_status_t *status) {
    return register_tag<vvfs_tag_ex_req_t>(arg, size, status);
}

// The registered views and the position of the tag among them; 1052 when it is not there.
tbs_status_t registered(const vvfs_strbuf_t &arg, std::vector<vvfsx::ViewEntry> &views, std::string &tag,
                        std::vector<vvfsx::ViewEntry>::iterator &at, int *error) {
    *error = vvfsx::string_arg(arg, tag) ? 0 : EINVAL;
    // A bad string leaves the status OK and reports EINVAL through *error, so callers must check
    // both. at is set only once the table has loaded.
    if (*error != 0) return TBS_ST_OK;
    if (const tbs_status_t status = vvfsx::load_view_table(views); status != TBS_ST_OK) return status;
    at = find_tag(views, tag);
    return at == views.end() ? TBS_ST_NO_SUCH_FILE : TBS_ST_OK;
}

// The export lines other than tag's, and tag's identifier (-1 when none).
int32_t exports_without(const std::string &tag, std::string &others) {
    std::string text;
    vvfsx::read_home_table("vvfs/exports", text);
    int32_t id = -1;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        const size_t tab = line.find('\t');
        if (tab != std::string::npos && line.compare(0, tab, tag) == 0 && tab == tag.size()) {
            // strtol stops at the first non-digit, so an id field with no digits reads as 0.
            id = static_cast<int32_t>(std::strtol(line.c_str() + tab + 1, nullptr, 10));
        } else if (!line.empty()) {
            others += line + "\n";
        }
    }
    return id;
}

// Operation 8 removes a registered tag, or answers TBS_ST_NO_SUCH_FILE when it is absent. The
// tag's export line in vvfs/exports is left as it is.
int unregister(int, const uintptr_t *, void *arg, size_t size, tbs_status_t *status) {
    auto *request = vvfsx::record_of<vvfs_strbuf_t>(arg, size);
    if (request == nullptr) return EINVAL;
    std::vector<vvfsx::ViewEntry> views;
    std::string tag;
    std::vector<vvfsx::ViewEntry>::iterator at;
    int error = 0;
    if ((*status = registered(*request, views, tag, at, &error)) != TBS_ST_OK || error != 0) return error;
    views.erase(at);
    *status = save_views(views);
    return 0;
}

// Operation 38 empties the tag table by writing an empty file; vvfs/exports is not touched.
int unregister_all(int, const uintptr_t *, void *, size_t, tbs_status_t *status) {
    *status = vvfsx::write_home_table("vvfs/tags", "");
    return 0;
}

// Operations 43, 44 and 54 on a registered tag.
int exports(int operation, void *arg, size_t size, tbs_status_t *status) {
    vvfs_strbuf_t *tag_arg = nullptr;
    vvfs_tag_export_req_t *request = nullptr;
    if (operation == VVFS_OP_UNEXPORT_TAG) {
        tag_arg = vvfsx::record_of<vvfs_strbuf_t>(arg, size);
    } else if ((request = vvfsx::record_of<vvfs_tag_export_req_t>(arg, size)) != nullptr) {
        tag_arg = &request->tag;
    }
    if (tag_arg == nullptr) return EINVAL;
    std::vector<vvfsx::ViewEntry> views;
    std::string tag;
    std::vector<vvfsx::ViewEntry>::iterator at;
    int error = 0;
    if ((*status = registered(*tag_arg, views, tag, at, &error)) != TBS_ST_OK || error != 0) return error;
    std::string others;
    // Computed for all three operations: 43 and 44 rewrite the table from the other lines, and 54
    // reads the id.
    const int32_t id = exports_without(tag, others);
    switch (operation) {
    // Any earlier export of the tag is dropped and one line with the new id is written last.
    case VVFS_OP_EXPORT_TAG:
        *status = vvfsx::write_home_table("vvfs/exports",
                                          others + tag + "\t" + std::to_string(request->export_id) + "\n");
        break;
    case VVFS_OP_UNEXPORT_TAG:
        *status = vvfsx::write_home_table("vvfs/exports", others);
        break;
    default:
        // Gets -1 when the tag has no export line, and the status stays OK. request is non-null
        // here because only operation 44 uses the bare record.
        request->export_id = id;
        break;
    }
    return 0;
}

int export_tag(int, const uintptr_t *, void *arg, size_t size, tbs_status_t *status) {
    return exports(VVFS_OP_EXPORT_TAG, arg, size, status);
}
int unexport_tag(int, const uintptr_t *, void *arg, size_t size, tbs_status_t *status) {
    return exports(VVFS_OP_UNEXPORT_TAG, arg, size, status);
}
int export_id(int, const uintptr_t *, void *arg, size_t size, tbs_status_t *status) {
    return exports(VVFS_OP_TAG_EXPORTID, arg, size, status);
}

const vvfsx::OpRegistrar registered_7(VVFS_OP_REGISTER_TAG, &register_plain);
const vvfsx::OpRegistrar registered_62(VVFS_OP_REGISTER_TAG_EX, &register_ex);
const vvfsx::OpRegistrar registered_8(VVFS_OP_UNREGISTER_TAG, &unregister);
const vvfsx::OpRegistrar registered_38(VVFS_OP_UNREGISTER_ALLTAGS, &unregister_all);
const vvfsx::OpRegistrar registered_43(VVFS_OP_EXPORT_TAG, &export_tag);
const vvfsx::OpRegistrar registered_44(VVFS_OP_UNEXPORT_TAG, &unexport_tag);
const vvfsx::OpRegistrar registered_54(VVFS_OP_TAG_EXPORTID, &export_id);

}  // namespace
