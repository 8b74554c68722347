/* Authenticators of the mapped identity. */
#ifndef CREDMAPLIB_CREDMAP_AUTH_H
#define CREDMAPLIB_CREDMAP_AUTH_H

#include "kssvclib/credutl.h"
#include "kssvclib/ks_rpc.h"

#ifdef __cplusplus
extern "C" {
#endif

/* An AUTH_SYS authenticator for calls to host: the calling process's user, primary group and
 * further groups (the first 16), each mapped to host's identities as
 * credmap_local_to_remote_sid maps them. Null when the identities cannot be read or the
 * authenticator cannot be made. The caller gives it to a client (ks_clnt_set_auth) or
 * destroys it (ks_auth_destroy). */
AUTH *credmap_auth_create_default(const char *host);
/* As credmap_auth_create_default for the given credentials (user, primary group, further
 * groups) in place of the caller's own; null also when any of them cannot be mapped to the
 * host's identities (credmap_local_to_remote_with_check), so that a caller never runs as
 * "nobody" or as another user by mistake. */
AUTH *credmap_auth_create(const char *host, const credutl_sid_credentials_t *credentials);

#ifdef __cplusplus
}
#endif

#endif
