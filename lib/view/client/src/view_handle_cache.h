// The shared view-server connection record and the list of idle ones (oldest first). The
// handle lookups and releases are built over this list.
#ifndef VIEWCLILIB_VIEW_HANDLE_CACHE_H
#define VIEWCLILIB_VIEW_HANDLE_CACHE_H

#include <cstdint>

#include "kssvclib/ks_rpc.h"
#include "tbs_ids.h"

// One open conversation with a view server, shared by the view handles of one view, transport
// and user. Owned strings are freed with it.
struct view_shared_h {
    tbs_uuid_t uuid{};
    char *local_path = nullptr;
    char *host_path = nullptr;
    char *host = nullptr;
    char *tag = nullptr;
    int transport = 0;
    CLIENT *client = nullptr;  // null while no connection is open
    int socket = -1;
    int ref_count = 0;
    int64_t idle_since = 0;  // when ref_count last fell to 0
    view_shared_h *lru_prev = nullptr;
    view_shared_h *lru_next = nullptr;
    bool on_lru = false;
};
using view_shared_h_t = view_shared_h;

namespace view_handle_cache {

// At most this many idle shared handles stay cached.
constexpr int kMaxCached = 5;
// Idle shared handles older than this are destroyed by view_free_cached_handles.
constexpr int64_t kIdleSeconds = 60;

// Appends a shared handle whose last reference went to the idle list, stamped now; the
// oldest are destroyed while more than kMaxCached are cached.
void park(view_shared_h_t *shared);
// Takes a shared handle off the idle list for reuse; nothing when it is not on it.
void unpark(view_shared_h_t *shared);
// Closes the connection and frees the strings and the record.
void destroy(view_shared_h_t *shared);
// How many shared handles are cached, and how many of those keep a connection.
void counts(int *cached, int *sockets);

}  // namespace view_handle_cache

// Destroys the idle shared handles idle since before cutoff (seconds).
void view_free_old_cached_handles(int64_t cutoff);

#endif
