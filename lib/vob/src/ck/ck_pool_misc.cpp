// Pool session helpers: the type-manager check.
#include <cstring>

#include "ck_msg.h"
#include "ck_pool_int.h"
#include "kssvclib/imsg.h"
#include "tbssvclib/tbs_mgr.h"

namespace ck_pool {

tbs_status_t mgr_support(int *lacking) {
    *lacking = 0;
    int count = 0;
    char **names = nullptr;
    if (const tbs_status_t status = tbs_mgr_get_mgr_list(1, &count, &names); status != TBS_ST_OK) return status;
    constexpr const char *kOperation = "get_cont_info";
    for (int i = 0; i < count; ++i) {
        if (std::strcmp(names[i], "whole_copy") == 0 || std::strcmp(names[i], "directory") == 0) continue;
        if (tbs_mgr_is_supported_op(names[i], kOperation) != 0) continue;
        imsg_print(IMSG_WARNING, _ck_pool_vob_msg_table_adr(), CK_POOL_MGR_LACKS_OP, names[i], kOperation);
        ++*lacking;
    }
    tbs_mgr_free_mgr_list(count, names);
    if (*lacking > 0) imsg_print(IMSG_PLAIN, _ck_pool_vob_msg_table_adr(), CK_POOL_MGRS_MISSING_OPS);
    return TBS_ST_OK;
}

}  // namespace ck_pool
