/* User objects of the process model: lookups by login name. */
#ifndef VOBSTORLIB_USER_H
#define VOBSTORLIB_USER_H

#include "kssvclib/imsg.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "vobstorlib/map.h"

/* The "vob/user" catalog (library "vob_lib", facility 56, 19 texts). */
enum {
    USER_MSG_LOGIN_NOT_FOUND = 10 /* login name, VOB name */
};
#define USER_MSG_COUNT 19

#ifdef __cplusplus
extern "C" {
#endif

const imsg_msg_table_t *_user_vob_msg_table_adr(void);

/* The user with the login name in the domain; none is 1002, after user text 10 unless quiet.
 * A null handle, domain or output or an empty name is an internal error and 1072. *user 0 on
 * failure. */
tbs_status_t user_lookup_login_name(vob_vob_h_t vobh, tbs_dbid_t domain, const char *login_name, int quiet,
                                    tbs_dbid_t *user);
/* user_lookup_login_name, not quiet, behind the call barrier. */
tbs_status_t vob_user_lookup_login_name(vob_vob_h_t vobh, tbs_dbid_t domain, const char *login_name,
                                        tbs_dbid_t *user);

#ifdef __cplusplus
}
#endif

#endif
