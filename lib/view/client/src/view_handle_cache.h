// The view handle, the shared view-server connection behind it, the table that finds a
// shared connection by view uuid and the list of idle ones (oldest first).
#ifndef VIEWCLILIB_VIEW_HANDLE_CACHE_H
#define VIEWCLILIB_VIEW_HANDLE_CACHE_H

#include <cstdint>

#include "kssvclib/credutl.h"
#include "kssvclib/ks_rpc.h"
#include "kssvclib/pfm.h"
#include "tbs_ids.h"
#include "viewclilib/view_wire.h"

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
    int64_t client_id = 0;      // sent in every request header
    xid_t xid = 0;              // call counter: sent, then incremented
    int server_version = 0;     // 8, 9 or 10 from the last contact
    int64_t contact_time = 0;   // when the last contact succeeded
    bool broken = false;        // the transport failed: every call answers 1004
    credutl_sid_t user_sid{};   // the user who opened it
    int bucket = -1;            // uuid table bucket; -1 while not in the table
    view_shared_h *bucket_next = nullptr;
    int ref_count = 0;
    int64_t idle_since = 0;  // when ref_count last fell to 0
    view_shared_h *lru_prev = nullptr;
    view_shared_h *lru_next = nullptr;
    bool on_lru = false;
};
using view_shared_h_t = view_shared_h;

// A caller's handle on a shared connection.
struct view_handle {
    view_shared_h_t *shared = nullptr;
    u_int timeout_seconds = 0;  // 305 with the transport flag, else 65
    u_int timeout_useconds = 0;
    view_bhandle_t bhandle{};   // copied into every request header
};

namespace view_handle_cache {

// The tables and the idle list change only with interrupts inhibited: the close timer works
// on them too.
using Inhibit = pfm::Inhibited;

// The clock's seconds.
int64_t now_seconds();

// At most this many idle shared handles stay cached, at most kMaxSockets of them connected.
constexpr int kMaxCached = 5;
constexpr int kMaxSockets = 2;
// Idle shared handles older than this are destroyed by view_free_cached_handles.
constexpr int64_t kIdleSeconds = 60;

// Appends a shared handle whose last reference went to the idle list, stamped now; the
// oldest are destroyed while more than kMaxCached are cached, and the oldest connections
// closed while more than kMaxSockets are open.
void park(view_shared_h_t *shared);
// Takes a shared handle off the idle list for reuse; nothing when it is not on it.
void unpark(view_shared_h_t *shared);
// Takes it out of the uuid table, then closes the connection and frees the strings and the
// record.
void destroy(view_shared_h_t *shared);
// How many shared handles are cached, and how many of those keep a connection.
void counts(int *cached, int *sockets);

// The uuid table. find: the first shared handle of the uuid, transport and user; enter puts
// one at the head of its bucket; remove takes it out (nothing when it is not in).
view_shared_h_t *find(const tbs_uuid_t &uuid, int transport, const credutl_sid_t &user);
void enter(view_shared_h_t *shared);
void remove(view_shared_h_t *shared);

}  // namespace view_handle_cache

// Destroys the idle shared handles idle since before cutoff (seconds).
void view_free_old_cached_handles(int64_t cutoff);

#endif
