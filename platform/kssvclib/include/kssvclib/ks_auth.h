/* Authenticators of RPC clients. */
#ifndef KSSVCLIB_KS_AUTH_H
#define KSSVCLIB_KS_AUTH_H

#include <sys/types.h>

#include "kssvclib/ks_rpc.h"

struct __auth;
typedef struct __auth AUTH;

#ifdef __cplusplus
extern "C" {
#endif

/* An AUTH_SYS authenticator of the machine name, uid, gid and group_count groups (at most
 * 16 travel, as the flavour allows; the rest are left out). Null when it cannot be made. */
AUTH *ks_authsys_create(const char *machine, uid_t uid, gid_t gid, int group_count, const gid_t *groups);
/* Gives the client the authenticator (the client then owns it), destroying the one it had;
 * a null client leaves auth to the caller. */
void ks_clnt_set_auth(CLIENT *client, AUTH *auth);
/* Destroys an authenticator no client owns. */
void ks_auth_destroy(AUTH *auth);

#ifdef __cplusplus
}
#endif

#endif
