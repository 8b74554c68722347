// Public calls that read user objects.
#include "../vob_call.h"
#include "vobstorlib/user.h"

// Each public call runs its vobstorlib counterpart inside vob_barrier, under the call's own name,
// and answers the status the barrier returns.
extern "C" tbs_status_t vob_user_lookup_login_name(vob_vob_h_t vobh, tbs_dbid_t domain, const char *login_name,
                                                   tbs_dbid_t *user) {
    // Both lookups in this file pass 0 as the extra argument that comes just before the output
    // pointer.
    return vob_barrier("vob_user_lookup_login_name", vobh,
                       [&] { return user_lookup_login_name(vobh, domain, login_name, 0, user); });
}

extern "C" tbs_status_t vob_user_get_info(vob_vob_h_t vobh, tbs_dbid_t user, stg_area_t area, vob_user_info_t *info) {
    return vob_barrier("vob_user_get_info", vobh, [&] { return user_get_info(vobh, user, area, info); });
}

extern "C" tbs_status_t vob_user_free_info(vob_vob_h_t vobh, vob_user_info_t *info) {
    return vob_barrier("vob_user_free_info", vobh, [&] { return user_free_info(vobh, info); });
}

extern "C" tbs_status_t vob_user_lookup_curr(vob_vob_h_t vobh, tbs_dbid_t *user) {
    return vob_barrier("vob_user_lookup_curr", vobh, [&] { return user_lookup_curr(vobh, 0, user); });
}
