// The operations service: request handling and the accept loop.
#ifndef OPSVCD_OPSVCD_INTERNAL_H
#define OPSVCD_OPSVCD_INTERNAL_H

#include <cstddef>
#include <string_view>

#include "uiopapilib/dmx_api.h"

namespace opsvcd {

// The operations: each answers 0 on success, 1 when the arguments do not parse, a pathname
// cannot be made absolute or the library call fails.
int deliver(dmx_api_context_t context, const char *arguments, const char *cwd);
int find_merge(dmx_api_context_t context, const char *arguments, const char *cwd);
int history(dmx_api_context_t context, const char *arguments, const char *cwd);
int rebase(dmx_api_context_t context, const char *arguments, const char *cwd);
int update(dmx_api_context_t context, const char *arguments, const char *cwd);
int vtree(dmx_api_context_t context, const char *arguments, const char *cwd);

// Absolute form of pathname, a relative one taken against cwd (an absolute directory); the
// process's working directory is neither used nor changed. False after a trace line.
bool make_abs_pn(const char *cwd, const char *pathname, char *out, size_t size);

// Runs one request text against the context and answers its result, 0 or 1.
int proc_req(dmx_api_context_t context, std::string_view request);

// The service: writes the process-identifier file, serves the user's channel until SIGTERM.
// Answers -1 when a set-up step fails.
int run_service();

}  // namespace opsvcd

#endif
