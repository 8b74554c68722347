// The view handle, the shared view-server connection behind it, the tables that find a shared
// connection by view uuid and by view tag, the list of idle ones (oldest first) and its close
// timer.
#ifndef VIEWCLILIB_VIEW_HANDLE_CACHE_H
#define VIEWCLILIB_VIEW_HANDLE_CACHE_H

#include <atomic>
#include <cstdint>
#include <mutex>

#include "kssvclib/credutl.h"
#include "kssvclib/ks_rpc.h"
#include "tbs_ids.h"
#include "viewclilib/view_wire.h"
#include "xdrlib/locd.h"

// One open conversation with a view server, shared by the view handles of one view, transport
// and user. Owned strings are freed with it. The call counter, the broken flag and the
// property cache are read and written by calls without the cache's lock; everything else
// changes under it (or, for the connection, while only its maker holds the record).
struct view_shared_h {
    int64_t client_id = 0;         // sent in every request header
    std::atomic<xid_t> xid{0};     // call counter: sent, then incremented
    locd_connection_t connection{{}, -1, 0, 0, nullptr, nullptr};  // client null while none is open
    tbs_uuid_t uuid{};
    char *local_path = nullptr;
    char *host_path = nullptr;
    char *host = nullptr;
    char *tag = nullptr;  // set only when found by tag
    int transport = 0;
    int64_t contact_time = 0;  // when the last contact succeeded
    int64_t idle_since = 0;    // when ref_count last fell to 0
    view_shared_h *bucket_next = nullptr;
    view_shared_h *lru_prev = nullptr;
    view_shared_h *lru_next = nullptr;
    view_shared_h *tag_next = nullptr;
    int ref_count = 0;
    int bucket = -1;      // uuid table bucket; -1 while not in the table
    int tag_bucket = -1;  // tag table bucket; -1 while not in the table
    int server_version = 0;  // 8, 9 or 10 from the last contact
    std::atomic<bool> automatic_cached{false};  // view property 14 cached
    std::atomic<u_int> automatic{0};
    credutl_sid_t user_sid{};  // the user who opened it
    std::atomic<bool> broken{false};  // the transport failed: every call answers 1004
    bool on_lru = false;
    std::mutex connecting;  // one connect at a time for the handles that share it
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

// One lock for the two tables, the idle list with its counts, the reference counts and the
// close timer: lookups and releases of any thread and the timer exclude one another. The
// functions below expect it held unless they say otherwise.
std::mutex &lock();
using Guard = std::lock_guard<std::mutex>;

// The clock's seconds.
int64_t now_seconds();

// At most this many idle shared handles stay cached, at most kMaxSockets of them connected.
constexpr int kMaxCached = 5;
constexpr int kMaxSockets = 2;
// Idle shared handles older than this are destroyed by view_free_cached_handles.
constexpr int64_t kIdleSeconds = 60;
// The close timer runs this long after the release that arms it.
constexpr int64_t kCloseSeconds = 61;

// Appends a shared handle whose last reference went to the idle list, stamped now; the oldest
// are destroyed while more than kMaxCached are cached, the oldest connections closed while
// more than kMaxSockets are open, and the close timer armed when none is pending.
void park(view_shared_h_t *shared);
// Takes a shared handle off the idle list for reuse; nothing when it is not on it.
void unpark(view_shared_h_t *shared);
// Takes it out of both tables, then closes the connection and frees the strings and the record.
void destroy(view_shared_h_t *shared);
// Closes the connection (client, authenticator, broker handle) and leaves the record.
void close_connection(view_shared_h_t *shared);
// How many shared handles are cached, and how many of those keep a connection. Takes the lock.
void counts(int *cached, int *sockets);

// The uuid table: find gives the first shared handle of the uuid, transport and user; enter
// puts one at the head of its bucket.
view_shared_h_t *find(const tbs_uuid_t &uuid, int transport, const credutl_sid_t &user);
void enter(view_shared_h_t *shared);
// The tag table, matched the same way (tag exact, transport, user); enter_tag needs the
// record's tag set.
view_shared_h_t *find_tag(const char *tag, int transport, const credutl_sid_t &user);
void enter_tag(view_shared_h_t *shared);
// Takes it out of both tables (nothing for a table it is not in).
void remove(view_shared_h_t *shared);

// Cancels a pending close timer (tests, between cases). Takes the lock itself.
void stop_close_timer();

}  // namespace view_handle_cache

// Destroys the idle shared handles idle since before cutoff (seconds). Takes the lock.
void view_free_old_cached_handles(int64_t cutoff);
// The close timer: closes the handles idle for more than 60 seconds and runs again for the
// oldest left. Takes the lock.
void view_handle_cache_close();

#endif
