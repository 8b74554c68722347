// Whether a type manager supports large versions.
#include <string>

#include "kssvclib/fileutl.h"
#include "kssvclib/imsg.h"
#include "tbs_mgr_internal.h"
#include "tbssvclib/tbs_mgr.h"
#include "tbssvclib/tbs_msg.h"
#include "tbssvclib/tbs_product.h"

extern "C" tbs_status_t tbs_mgr_supports_large_versions(const char *manager, int *supported) {
    const imsg_msg_table_t *catalog = _tbs_cmsg_tbs_msg_table_adr();
    if (supported != nullptr) {
        *supported = 0;
    }
    if (!tbs_mgr::is_component(manager) || supported == nullptr) {
        imsg_print(IMSG_ERROR, catalog, TBS_MSG_INVALID_ARG, "tbs_mgr_supports_large_versions");
        return TBS_ST_INVALID_ARG;
    }
    char directory[TBS_PRODUCT_PATH_MAX];
    if (const tbs_status_t status = tbs_product_dir(directory, "mgrs"); status != TBS_ST_OK) {
        imsg_print(IMSG_ERROR, catalog, TBS_MSG_CALL_FAILED, "tbs_product_dir", tbs_strerror(status));
        return status;
    }
    const std::string marker = std::string(directory) + "\\" + manager + "\\large_versions";
    *supported = fileutl_exists(marker.c_str(), 1) ? 1 : 0;
    return TBS_ST_OK;
}
