// The versions a -config rule selects: the elements recorded in the config records of a
// derived object and its sub-DOs, the last version of each.
#include <cstring>
#include <string>

#include "cfs_int.h"
#include "cm/cfs_build.h"
#include "cm/cr_utl.h"
#include "cm_view_peers.h"
#include "kssvclib/pfm.h"
#include "viewclilib/view_utl.h"
#include "vobstorlib/vob_ob.h"
#include "vobstorlib/vob_obj.h"
#include "vobstorlib/vob_resolve.h"

// Declared weak, so its address is null when no definition is linked in; find_do tests it before
// calling and then falls back to resolving the path through the VOB.
extern "C" tbs_status_t view_resolve_nshareable_do(const char *pname, int option, size_t size, char *out,
                                                   struct vob_vob_h_t_struct **vobh, view_vstat_t *vstat)
    __attribute__((weak));

namespace {

// Size handed to stg_create_area for the area that holds the shared tables and the flat table of
// one walk.
constexpr size_t kConfigAreaSize = 4000;
constexpr uint32_t kVersionsOnly = CR_UTL_FT_VERSIONS_ONLY;

// Both separator kinds count as equal, so names built with '\\' still match mount directories that
// use '/'.
bool is_separator(char c) { return c == '/' || c == '\\'; }

// Walk callback: the walk's last argument is the flat table, so each config record visited is
// entered into that one table; the oid and shared tables passed in are not used.
tbs_status_t enter_record(vob_vob_h_t vobh, cr_t *cr, const tbs_oid_t *, cr_utl_shared_tables_t *, void *arg) {
    return cr_utl_enter_cr_in_ft(static_cast<cr_utl_flattable_t *>(arg), 0, vobh, cr);
}

// The derived object of the rule: a non-shareable one of the view, else one of its VOB. False
// when it cannot be found; *found false (and true returned) when its oid cannot be read.
bool find_do(const char *path, vob_vob_h_t *vobh, tbs_oid_t *oid, bool *found) {
    *found = false;
    // Receives the name resolved by the view; only the handle and the stat are read afterwards.
    char used[1024];
    view_vstat_t vstat{};
    if (view_resolve_nshareable_do != nullptr &&
        view_resolve_nshareable_do(path, 0, sizeof used, used, vobh, &vstat) == TBS_ST_OK) {
        *oid = vstat.obj_oid;
        *found = true;
        return true;
    }
    // Reached when the view call is absent or does not return TBS_ST_OK.
    tbs_dbid_t dbid = 0;
    if (vob_resolve_do(path, 0, 0, vobh, &dbid) != TBS_ST_OK) return false;
    *found = vob_obj_get_oid(*vobh, dbid, oid) == TBS_ST_OK;
    return true;
}

// The element name relative to its VOB's mount directory; empty when it does not lie under it.
std::string vob_relative(const std::string &name, const char *mount_dir) {
    // Example: name "\vobs\src\a.c" and mount "/vobs/src" (length 9) match character by character,
    // with separators treated as equal; name[9] is '\\', so "a.c" is returned. A name no longer
    // than the mount directory, or one that continues "/vobs/srcx", gives "".
    const size_t length = std::strlen(mount_dir);
    if (name.size() <= length) return "";
    for (size_t i = 0; i < length; ++i) {
        const bool same = name[i] == mount_dir[i] || (is_separator(name[i]) && is_separator(mount_dir[i]));
        if (!same) return "";
    }
    if (!is_separator(name[length])) return "";
    return name.substr(length + 1);
}

// The walk's area with its shared tables and flat table, released on every road out.
struct ConfigTables {
    // The tables are only created when the area exists, so a null tables pointer stands for either
    // failure and is the one thing the caller checks.
    ConfigTables() {
        area = stg_create_area(kConfigAreaSize);
        if (area != nullptr) tables = cr_utl_create_shared_tables(area, nullptr, nullptr, 0, nullptr);
    }
    // Teardown runs in the reverse order of creation: the flat table, then the shared tables built
    // in the area, then the area itself.
    ~ConfigTables() {
        pfm::Inhibited inhibited;
        cr_utl_destroy_flattable(&ft);
        cr_utl_destroy_shared_tables(&tables);
        if (area != nullptr) stg_delete_area(area);
    }
    ConfigTables(const ConfigTables &) = delete;
    ConfigTables &operator=(const ConfigTables &) = delete;

    stg_area_t area = nullptr;
    cr_utl_shared_tables_t *tables = nullptr;
    cr_utl_flattable_t *ft = nullptr;
};

// Null means the default cfs_resolve_config is used.
cfs_config_resolver_t g_resolver = nullptr;

}  // namespace

// Returns the resolver in effect before the call, never null: when none was set it reports
// cfs_resolve_config, so passing the result back restores the earlier state. Passing null restores
// the default.
cfs_config_resolver_t cfs_set_config_resolver(cfs_config_resolver_t resolver) {
    const cfs_config_resolver_t previous = g_resolver != nullptr ? g_resolver : cfs_resolve_config;
    g_resolver = resolver;
    return previous;
}

bool cfs_resolve_config_rule(const cfs_t *spec, cfs_rule_t *rule) {
    return (g_resolver != nullptr ? g_resolver : cfs_resolve_config)(spec, rule);
}

bool cfs_resolve_config(const cfs_t *spec, cfs_rule_t *rule) {
    // A missing selector argument is treated as "", which find_do is then asked to resolve.
    const char *path = rule->u.element.sel_arg != nullptr ? rule->u.element.sel_arg : "";
    std::string pattern;
    // A pattern that does not start with a separator is made to match at any depth: "foo.c"
    // becomes "...\\foo.c". An empty or null pattern stays empty and reaches cr_utl_create_ft as
    // null.
    if (rule->pattern != nullptr && rule->pattern[0] != '\0') {
        pattern = is_separator(rule->pattern[0]) ? rule->pattern : std::string("...\\") + rule->pattern;
    }
    vob_vob_h_t vobh = nullptr;
    tbs_oid_t do_oid = TBS_OID_NULL;
    bool found = false;
    // A path that cannot be resolved fails the rule. A derived object whose oid cannot be read
    // makes the rule succeed while adding no objects.
    if (!find_do(path, &vobh, &do_oid, &found)) return false;
    if (!found) return true;

    ConfigTables walk;
    if (walk.tables == nullptr) return false;
    walk.ft = cr_utl_create_ft(walk.area, walk.tables, 0, pattern.empty() ? nullptr : pattern.c_str(), kVersionsOnly);
    if (walk.ft == nullptr) return false;
    // With rule->ci the walk is passed CR_UTL_WALK_CHECKED_IN; otherwise no flags are set.
    const uint32_t flags = rule->ci ? uint32_t{CR_UTL_WALK_CHECKED_IN} : 0u;
    const char *select = rule->select ? rule->select_pattern : nullptr;
    const tbs_status_t status =
        cr_utl_walk_crs(vobh, &spec->view_uuid, &do_oid, nullptr, flags, walk.tables, select, enter_record, walk.ft);
    // A missing config record is reported with the rule's path before failing; any other walk
    // error fails silently.
    if (status == TBS_ST_NOT_FOUND) {
        imsg_print(IMSG_ERROR, _cfs_cm_msg_table_adr(), CFS_MSG_CONFIG_RECORD_GONE, path);
        return false;
    }
    if (status != TBS_ST_OK) return false;
    uint32_t count = 0;
    cr_utl_ft_ver_group_t **groups = cr_utl_get_mfs_groups(walk.ft, STG_AREA_NULL, CR_UTL_SORT_BY_NAME, &count);
    // A null result counts as success only when the flat table recorded no version groups, so an
    // allocation failure is not mistaken for an empty record.
    if (groups == nullptr) return count == 0 && walk.ft->num_ver_groups == 0;
    for (uint32_t i = 0; i < count; ++i) {
        cr_utl_ft_ver_group_t *group = groups[i];
        // Groups with nothing in their first entry list have no version to select.
        if (group->count[0] == 0) continue;
        const std::string name = std::string(group->parent) + "\\" + group->leaf;
        // The sort must come first, because the last entry of list 0 is then the one taken.
        cr_utl_sort_and_check_multi_mfs(walk.ft, group, 2);
        const cr_utl_ft_ver_entry_t *entry = group->entries[0][group->count[0] - 1];
        tbs_dbid_t dbid = 0;
        vob_mtype_t mtype = 0;
        cr_utl_check_version_t check{walk.ft, entry, name.c_str(), &dbid, &mtype};
        // Entries that are not versions are skipped without a message.
        if (!cr_utl_check_is_version(&check)) continue;
        char mount_dir[1024];
        tbs_oid_t vob_oid{};
        std::string relative;
        // Any step that fails here skips only this element, with a warning, and the remaining
        // groups are still processed.
        if (entry->vobh == nullptr ||
            vob_ob_get_mount_dir_pname(entry->vobh, 1, 0, sizeof mount_dir, mount_dir) != TBS_ST_OK ||
            vob_ob_get_vob_oid(entry->vobh, &vob_oid) != TBS_ST_OK ||
            (relative = vob_relative(name, mount_dir)).empty()) {
            imsg_print(IMSG_WARNING, _cfs_cm_msg_table_adr(), CFS_MSG_CONFIG_SKIPPED, name.c_str());
            continue;
        }
        // A failure while building an object stops the loop and fails the whole rule.
        if (cfs_build_config_obj(rule, relative.c_str(), &vob_oid, &entry->ver_oid) != TBS_ST_OK) return false;
    }
    return true;
}
