// What a type manager supports: large versions, its operations.
#include <unistd.h>

#include <string>

#include "kssvclib/fileutl.h"
#include "kssvclib/strutl.h"
#include "tbs_mgr_internal.h"
#include "tbssvclib/tbs_mgr.h"

// Reports through *supported whether the manager's directory holds a large_versions marker.
// *supported is zeroed first, so it reads 0 after any failure, including an invalid manager name
// or a failed product-directory lookup.
extern "C" tbs_status_t tbs_mgr_supports_large_versions(const char *manager, int *supported) {
    if (supported != nullptr) {
        *supported = 0;
    }
    char directory[TBS_PRODUCT_PATH_MAX];
    if (const tbs_status_t status = tbs_mgr::managers_dir(
            "tbs_mgr_supports_large_versions", tbs_mgr::is_component(manager) && supported != nullptr, directory);
        status != TBS_ST_OK) {
        return status;
    }
    const std::string marker = std::string(directory) + "\\" + manager + "\\large_versions";
    *supported = fileutl_exists(marker.c_str(), 1) ? 1 : 0;
    return TBS_ST_OK;
}

// Returns 1 when the operation's own program or the manager's run program is executable, the same
// two candidates tbs_mgr_invoke_op tries, in the same order. Invalid names and lookup failures
// give 0 after managers_dir prints its message.
extern "C" int tbs_mgr_is_supported_op(const char *manager, const char *operation) {
    char directory[TBS_PRODUCT_PATH_MAX];
    if (tbs_mgr::managers_dir("tbs_mgr_is_supported_op",
                              tbs_mgr::is_component(manager) && tbs_mgr::is_component(operation),
                              directory) != TBS_ST_OK) {
        return 0;
    }
    const std::string base = std::string(directory) + "\\" + manager + "\\";
    for (const std::string &program : {base + operation, base + "run"}) {
        std::string host = program;
        strutl_xlate_pname_sep(host.data());
        if (access(host.c_str(), X_OK) == 0) return 1;
    }
    return 0;
}
