// The stand-in driver's registered views and view objects: parsing, reading and lookups.
#include "vvfs_view_table.h"

#include <charconv>

#include "kssvclib/fileutl.h"
#include "vvfs_mount_table.h"

namespace vvfsx {
namespace {

// The number of fields on a line of vvfs/tags and of vvfs/objects.
constexpr std::size_t kViewFields = 5;
constexpr std::size_t kObjectFields = 4;

// Every field must pass field_fits. The tag must be nonempty and free of slashes and backslashes,
// the same rule register_tag applies before writing, and the fifth field must parse as a uuid. On
// failure, entry may be left partly filled.
bool parse_view(std::string_view line, ViewEntry &entry) {
    const std::vector<std::string_view> fields = split_fields(line);
    if (fields.size() != kViewFields) return false;
    for (const std::string_view field : fields) {
        if (!field_fits(field)) return false;
    }
    if (fields[0].empty() || fields[0].find_first_of("/\\") != std::string_view::npos) return false;
    entry.tag = fields[0];
    entry.stg = fields[1];
    entry.host = fields[2];
    entry.host_pname = fields[3];
    const std::string uuid(fields[4]);
    return tbs_str_to_uuid(uuid.c_str(), &entry.view_uuid) == TBS_ST_OK;
}

// An oid field: empty is the null oid.
bool parse_oid(std::string_view field, tbs_oid_t &oid) {
    // Set first, so an empty field gives the null oid.
    oid = TBS_OID_NULL;
    if (field.empty()) return true;
    const std::string text(field);
    return tbs_str_to_oid(text.c_str(), &oid) == TBS_ST_OK;
}

// A line of vvfs/objects: pathname, decimal mtype, element oid, and object oid.
bool parse_object(std::string_view line, ObjectEntry &entry) {
    const std::vector<std::string_view> fields = split_fields(line);
    if (fields.size() != kObjectFields) return false;
    for (const std::string_view field : fields) {
        if (!field_fits(field)) return false;
    }
    entry.pname = fields[0];
    const std::string_view mtype = fields[1];
    // from_chars must consume the whole field, so "12x" and a value beyond the uint32_t range
    // fail, as does an empty field.
    const auto [end, error] = std::from_chars(mtype.data(), mtype.data() + mtype.size(), entry.mtype);
    if (error != std::errc() || end != mtype.data() + mtype.size() || mtype.empty()) return false;
    // An empty object oid field marks the object as view-private. The pathname must also be
    // absolute and both oid fields must parse.
    entry.view_private = fields[3].empty();
    return fileutl_is_abspn(entry.pname.c_str()) && parse_oid(fields[2], entry.elem_oid) &&
           parse_oid(fields[3], entry.obj_oid);
}

}  // namespace

// Both tables go through the same parse_table loop, with a different line parser each.
tbs_status_t parse_view_table(std::string_view text, std::vector<ViewEntry> &entries, int *bad_line) {
    return parse_table(text, entries, bad_line, parse_view);
}

tbs_status_t parse_object_table(std::string_view text, std::vector<ObjectEntry> &entries, int *bad_line) {
    return parse_table(text, entries, bad_line, parse_object);
}

// A read error from read_home_table is returned as it is, before any parsing.
tbs_status_t load_view_table(std::vector<ViewEntry> &entries) {
    std::string text;
    if (const tbs_status_t status = read_home_table("vvfs/tags", text); status != TBS_ST_OK) return status;
    return parse_view_table(text, entries, nullptr);
}

tbs_status_t load_object_table(std::vector<ObjectEntry> &entries) {
    std::string text;
    if (const tbs_status_t status = read_home_table("vvfs/objects", text); status != TBS_ST_OK) return status;
    return parse_object_table(text, entries, nullptr);
}

// Returns null when split_view_path rejects path. Otherwise it returns the first entry whose tag
// equals the tag part exactly.
const ViewEntry *find_view(const std::vector<ViewEntry> &entries, std::string_view path) {
    std::string_view tag;
    std::string_view rest;
    if (!split_view_path(path, &tag, &rest)) return nullptr;
    for (const ViewEntry &entry : entries) {
        if (entry.tag == tag) return &entry;
    }
    return nullptr;
}

// Names are compared with fileutl_pname_equal rather than string equality; path is copied to get a
// terminated string. The first match wins.
const ObjectEntry *find_object(const std::vector<ObjectEntry> &entries, std::string_view path) {
    const std::string wanted(path);
    for (const ObjectEntry &entry : entries) {
        if (fileutl_pname_equal(entry.pname.c_str(), wanted.c_str())) return &entry;
    }
    return nullptr;
}

}  // namespace vvfsx
