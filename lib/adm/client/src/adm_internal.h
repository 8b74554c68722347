// Helpers shared by the library's modules.
#ifndef ADMPROPLIB_ADM_INTERNAL_H
#define ADMPROPLIB_ADM_INTERNAL_H

namespace admx {

// The host a remote operation binds to: host, or this host's name when host is empty or null.
const char *bound_host(const char *host);

}  // namespace admx

#endif
