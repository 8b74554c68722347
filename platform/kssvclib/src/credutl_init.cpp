// Flat credentials for a given user and group, carrying the calling process's further groups.
#include "kssvclib/credutl.h"
#include "kssvclib/credutl_init.h"

extern "C" tbs_status_t credutl_init_sid_credentials(credutl_sid_credentials_t *out, const credutl_sid_t *user,
                                                     const credutl_sid_t *group) {
    if (out == nullptr || user == nullptr || group == nullptr) {
        return TBS_ST_INVALID_ARG;
    }
    credutl_sid_credentials_t made{};
    if (const tbs_status_t status = credutl_get_sid_credentials(&made); status != TBS_ST_OK) {
        return status;
    }
    made.user = *user;
    made.group = *group;
    *out = made;
    return TBS_ST_OK;
}
