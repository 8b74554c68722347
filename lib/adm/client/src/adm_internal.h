// Helpers shared by the library's modules.
#ifndef ADMPROPLIB_ADM_INTERNAL_H
#define ADMPROPLIB_ADM_INTERNAL_H

#include "admproplib/adm_handle.h"

namespace admx {

// Connects a client of the server over the handle's addresses, in order, authenticating as
// credmap_auth_create_default (host) makes it; the new client replaces the handle's. False
// (the handle's client kept) when no address connects (the client-creation error printed)
// or no authenticator can be made.
bool connect(adm_handle_t *handle, const char *host);

// The host a remote operation binds to: host, or this host's name when host is empty or null.
const char *bound_host(const char *host);

}  // namespace admx

#endif
