// Public calls on user objects.
#include "../vob_call.h"
#include "vobstorlib/user.h"

extern "C" tbs_status_t vob_user_lookup_login_name(vob_vob_h_t vobh, tbs_dbid_t domain, const char *login_name,
                                                   tbs_dbid_t *user) {
    // Runs user_lookup_login_name inside vob_barrier, which is given this routine's name and the
    // handle. The fourth argument is passed as 0, and the found user goes into *user.
    return vob_barrier("vob_user_lookup_login_name", vobh,
                       [&] { return user_lookup_login_name(vobh, domain, login_name, 0, user); });
}
