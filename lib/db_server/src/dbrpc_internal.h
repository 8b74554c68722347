// Process-wide state of the client shared by its modules.
#ifndef DBWIRELIB_DBRPC_INTERNAL_H
#define DBWIRELIB_DBRPC_INTERNAL_H

#include <sys/time.h>

#include <mutex>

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

// The one lock of the process-wide state above: the connection list and every listed
// connection's ref_count, broken and max_connections, the default client and the call
// time-out. Held only for short steps, never across a remote call.
std::mutex &state_lock();
// The default client, read under the lock.
CLIENT *current_default_client();

}  // namespace dbx

#endif
