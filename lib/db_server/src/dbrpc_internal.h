// Process-wide state of the client shared by its modules.
#ifndef DBWIRELIB_DBRPC_INTERNAL_H
#define DBWIRELIB_DBRPC_INTERNAL_H

#include <sys/time.h>

#include "dbwirelib/db_types.h"

namespace dbx {

// Test hooks: exported (the library's only C++ exports) so that the tests read the state the
// library itself uses rather than a copy of it; nothing else outside the library calls them.
#pragma GCC visibility push(default)
// Head of the connection list, newest first.
db_connection_t *&connection_list();
CLIENT *&default_client();
// The time-out every call passes.
struct timeval call_timeout();
#pragma GCC visibility pop

}  // namespace dbx

#endif
