// Shared by the type-manager calls.
#ifndef TBSSVCLIB_TBS_MGR_INTERNAL_H
#define TBSSVCLIB_TBS_MGR_INTERNAL_H

#include <string_view>

#include "kssvclib/imsg.h"
#include "tbssvclib/tbs_msg.h"
#include "tbssvclib/tbs_product.h"

namespace tbs_mgr {

// A name that stays one component below mgrs/: manager and operation names come from
// element types stored in VOBs.
inline bool is_component(const char *name) {
    if (name == nullptr) {
        return false;
    }
    const std::string_view text = name;
    return !text.empty() && text != "." && text != ".." && text.find_first_of("/\\") == std::string_view::npos;
}

// The managers' directory "mgrs" of the product directory, for routine whose arguments are
// valid; else TBS_ST_INVALID_ARG. Failures print their message.
inline tbs_status_t managers_dir(const char *routine, bool valid, char (&directory)[TBS_PRODUCT_PATH_MAX]) {
    const imsg_msg_table_t *catalog = _tbs_cmsg_tbs_msg_table_adr();
    if (!valid) {
        imsg_print(IMSG_ERROR, catalog, TBS_MSG_INVALID_ARG, routine);
        return TBS_ST_INVALID_ARG;
    }
    if (const tbs_status_t status = tbs_product_dir(directory, "mgrs"); status != TBS_ST_OK) {
        imsg_print(IMSG_ERROR, catalog, TBS_MSG_CALL_FAILED, "tbs_product_dir", tbs_strerror(status));
        return status;
    }
    return TBS_ST_OK;
}

}  // namespace tbs_mgr

#endif
