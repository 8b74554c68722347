// The type manager of an element type: its name, and what the manager supports.
#include "vobstorlib/tsop.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "../read_frame.h"
#include "kssvclib/strutl.h"
#include "tbssvclib/tbs_mgr.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_pools.h"
#include "vobstorlib/type.h"

namespace {

constexpr vob_read::Module kTsop{"vob/tsop", "lib/vob/tsop"};
constexpr const char *kDirectoryManager = "directory";
constexpr const char *kWholeCopyManager = "whole_copy";

// Fails with a too-long status when buffer is null or strutl_cpy_buf returns nonzero because name
// does not fit size; otherwise the level ends and its result is returned.
tbs_status_t copy_name(vob_read::Level &level, const char *name, size_t size, char *buffer) {
    if (buffer == nullptr || strutl_cpy_buf(size, buffer, name) != 0) {
        return level.fail(vob_read::too_long(kTsop, __LINE__), __LINE__);
    }
    return level.end();
}

// "No type manager for type ..." with the type's name ("??" when it cannot be read).
void report_no_manager(vob_vob_h_t vobh, tbs_dbid_t eltype) {
    char type_name[TSOP_MGR_NAME_SIZE];
    if (map_obj_get_name(vobh, eltype, sizeof type_name, type_name) != TBS_ST_OK) {
        // The lookup may have failed partway, so the buffer is overwritten with a fixed
        // placeholder before the message is printed.
        std::strcpy(type_name, "??");
    }
    imsg_print(IMSG_ERROR, _tsop_vob_msg_table_adr(), TSOP_MSG_NO_MANAGER, type_name);
}

// Letters, digits, "_", "." and "-", and not "." or ".." alone.
bool is_program_name(std::string_view name) {
    // Empty, "." and ".." are refused outright; otherwise every character must be in the set, so
    // "my-mgr.v2" passes while "../bin" fails on the slash.
    if (name.empty() || name == "." || name == "..") return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
               c == '-';
    });
}

}  // namespace

// Directory elements get "directory" without any lookup of the type's manager. *whole_copy is
// cleared first, so it stays 0 on every failure and is set only after the name has been copied.
extern "C" tbs_status_t tsop_find_mgr_name(vob_vob_h_t vobh, tbs_dbid_t eltype, size_t size, char *name,
                                           int *whole_copy) {
    vob_read::trace_called(kTsop, "tsop_find_mgr_name");
    if (whole_copy != nullptr) {
        *whole_copy = 0;
    }
    vob_read::Level level(vobh, kTsop, "tsop_find_mgr_name");
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) {
        return status;
    }
    vob_mtype_t elem_mtype = VOB_MTYPE_NONE;
    if (const tbs_status_t status = eltype_get_elem_mtype(vobh, eltype, &elem_mtype); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    if (elem_mtype == VOB_MTYPE_DIR_ELEM) {
        return copy_name(level, kDirectoryManager, size, name);
    }
    char manager[TSOP_MGR_NAME_SIZE];
    const tbs_status_t found = type_find_mgr_name(vobh, eltype, nullptr, sizeof manager, manager);
    // A missing manager is reported by name and turned into TBS_ST_FAILED; other lookup failures
    // are passed up unchanged.
    if (found == TBS_ST_NOT_FOUND) {
        report_no_manager(vobh, eltype);
        return level.fail(TBS_ST_FAILED, __LINE__);
    }
    if (found != TBS_ST_OK) {
        return level.fail(found, __LINE__);
    }
    // The comparison uses the name as read, before blanks become underscores.
    const bool is_whole_copy = std::strcmp(manager, kWholeCopyManager) == 0;
    // "text file" becomes "text_file", which then passes is_program_name.
    std::replace_if(manager, manager + std::strlen(manager), [](char c) { return c == ' ' || c == '\t'; }, '_');
    // The name comes from the VOB (made by users, replicated from other sites) and picks the
    // program that runs: only a plain file name is taken.
    if (!is_program_name(manager)) {
        report_no_manager(vobh, eltype);
        return level.fail(TBS_ST_FAILED, __LINE__);
    }
    const tbs_status_t status = copy_name(level, manager, size, name);
    if (status == TBS_ST_OK && whole_copy != nullptr) {
        *whole_copy = is_whole_copy ? 1 : 0;
    }
    return status;
}

extern "C" tbs_status_t tsop_uses_wc_mgr(vob_vob_h_t vobh, tbs_dbid_t eltype, int *whole_copy) {
    vob_read::trace_called(kTsop, "tsop_uses_wc_mgr");
    // Answered by the map layer from the element type, without reading the manager's name.
    return map_eltype_get_tsop_wc_mgr(vobh, eltype, whole_copy);
}

// *supported stays 0 on any failure; the name comes from tsop_find_mgr_name, so a directory
// element is asked about as "directory".
extern "C" tbs_status_t tsop_mgr_supports_lfs(vob_vob_h_t vobh, tbs_dbid_t eltype, int *supported) {
    vob_read::trace_called(kTsop, "tsop_mgr_supports_lfs");
    *supported = 0;
    char manager[TSOP_MGR_NAME_SIZE];
    if (const tbs_status_t status = tsop_find_mgr_name(vobh, eltype, sizeof manager, manager, nullptr);
        status != TBS_ST_OK) {
        return status;
    }
    int flag = 0;
    if (const tbs_status_t status = tbs_mgr_supports_large_versions(manager, &flag); status != TBS_ST_OK) {
        return status;
    }
    *supported = flag;
    return TBS_ST_OK;
}
