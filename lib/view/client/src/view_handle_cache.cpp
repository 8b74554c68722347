// The tables and the idle cache of shared view-server connections, with their close timer.
#include "view_handle_cache.h"

#include <sys/time.h>

#include <cinttypes>
#include <cstdlib>
#include <cstring>

#include "kssvclib/clock.h"
#include "kssvclib/imsg.h"
#include "kssvclib/rt.h"
#include "tbssvclib/tbs_ids.h"
#include "tbssvclib/tbs_msg.h"
#include "viewclilib/view_handle.h"

namespace {

constexpr const char *kTag = "view";
// Both tables have this many buckets; a record's bucket is its hash modulo 10.
constexpr int kBuckets = 10;

// Process-wide state, changed only under view_handle_cache::lock(); cached counts the records on
// the idle list, and sockets counts those of them whose connection.client is set.
struct Cache {
    view_shared_h_t *by_uuid[kBuckets] = {};
    view_shared_h_t *by_tag[kBuckets] = {};
    // Doubly linked through lru_prev and lru_next; park appends at newest, so walking from oldest
    // visits records in the order they were parked.
    view_shared_h_t *oldest = nullptr;  // idle list
    view_shared_h_t *newest = nullptr;
    int cached = 0;
    int sockets = 0;
    rt_handle_t close_timer = 0;  // 0 while none is pending
};

Cache &cache() {
    static Cache instance;
    return instance;
}

bool tracing() { return imsg_should_trace(kTag, 2) != 0; }

void trace_list(const char *what, const view_shared_h_t *shared) {
    if (!tracing()) return;
    imsg_print_shared(IMSG_TRACE, kTag, nullptr, IMSG_LITERAL, "ncached=%d nsocks=%d lru %s vsh %p\n",
                      cache().cached, cache().sockets, what, static_cast<const void *>(shared));
}

// Bucket of a tag: h rotated left by 5 bits plus each byte, in 32 bits.
int tag_bucket(const char *tag) {
    uint32_t h = 0;
    for (const unsigned char *b = reinterpret_cast<const unsigned char *>(tag); *b != '\0'; ++b) {
        h = ((h << 5) | (h >> 27)) + *b;
    }
    // For "ab": h = 97, then (97 << 5) + 98 = 3202, and 3202 % 10 gives bucket 2.
    return static_cast<int>(h % kBuckets);
}

void unlink(view_shared_h_t *shared) {
    // Requires the record to be on the idle list; the two conditional assignments patch a
    // neighbour or, at an end, oldest or newest. sockets drops only for a still-open connection,
    // because park already uncounted the ones it closed.
    Cache &c = cache();
    (shared->lru_prev != nullptr ? shared->lru_prev->lru_next : c.oldest) = shared->lru_next;
    (shared->lru_next != nullptr ? shared->lru_next->lru_prev : c.newest) = shared->lru_prev;
    shared->lru_prev = shared->lru_next = nullptr;
    shared->on_lru = false;
    --c.cached;
    if (shared->connection.client != nullptr) --c.sockets;
    trace_list("remove", shared);
}

void free_old_locked(int64_t cutoff) {
    if (tracing()) {
        imsg_print_shared(IMSG_TRACE, kTag, nullptr, IMSG_LITERAL, "view_free_old_cached_handles %" PRId64 "\n",
                          cutoff);
    }
    Cache &c = cache();
    // Caller holds the lock. Because the list runs oldest first, the loop stops at the first
    // record idle since cutoff or later; cached > 0 keeps it from reading a null oldest.
    while (c.cached > 0 && c.oldest->idle_since < cutoff) {
        view_shared_h_t *old = c.oldest;
        unlink(old);
        view_handle_cache::destroy(old);
    }
}

// Runs from the rt scheduler; view_handle_cache_close takes the lock itself.
void close_timer_fired(void *) { view_handle_cache_close(); }

// Schedules the close timer delay seconds from now; a failure is logged.
void arm_close_timer(int64_t delay) {
    struct timeval when;
    ks_clock_now(&when);
    when.tv_sec += delay;
    cache().close_timer = rt_sched(&when, close_timer_fired, nullptr);
    // rt_sched gives 0 on failure, so close_timer stays 0 and the next park tries to arm it again.
    if (cache().close_timer == 0) {
        tbs_log_int_error(kTag, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CALL_FAILED, __FILE__, __LINE__, 0, "rt_sched",
                          imsg_strerror(TBS_ST_FAILED));
    }
}

// Links a record at the head of a bucket chain.
template <view_shared_h_t *view_shared_h_t::*Next>
void push(view_shared_h_t *(&chain), view_shared_h_t *shared) {
    shared->*Next = chain;
    chain = shared;
}

template <view_shared_h_t *view_shared_h_t::*Next>
void unchain(view_shared_h_t *(&chain), view_shared_h_t *shared) {
    // Walks the addresses of the links, so removing the head needs no special case; a record not
    // in the chain leaves it unchanged, and its own link is cleared either way.
    for (view_shared_h_t **link = &chain; *link != nullptr; link = &((*link)->*Next)) {
        if (*link == shared) {
            *link = shared->*Next;
            break;
        }
    }
    shared->*Next = nullptr;
}

}  // namespace

namespace view_handle_cache {

std::mutex &lock() {
    static std::mutex instance;
    return instance;
}

int64_t now_seconds() {
    struct timeval now;
    ks_clock_now(&now);
    return now.tv_sec;
}

void park(view_shared_h_t *shared) {
    // A null record or one already on the list is ignored, so parking twice never links it twice.
    if (shared == nullptr || shared->on_lru) return;
    Cache &c = cache();
    shared->idle_since = now_seconds();
    shared->lru_prev = c.newest;
    shared->lru_next = nullptr;
    (c.newest != nullptr ? c.newest->lru_next : c.oldest) = shared;
    c.newest = shared;
    shared->on_lru = true;
    ++c.cached;
    if (shared->connection.client != nullptr) ++c.sockets;
    trace_list("add", shared);
    // The sixth record parked gives cached 6 > 5, so the oldest is unlinked and destroyed; the one
    // just parked is newest and stays.
    while (c.cached > kMaxCached) {
        view_shared_h_t *evicted = c.oldest;
        unlink(evicted);
        destroy(evicted);
    }
    // The oldest idle connections are closed; their handles stay cached and reconnect when
    // used again.
    for (view_shared_h_t *idle = c.oldest; idle != nullptr && c.sockets > kMaxSockets; idle = idle->lru_next) {
        if (idle->connection.client == nullptr) continue;
        close_connection(idle);
        --c.sockets;
    }
    if (c.close_timer == 0) arm_close_timer(kCloseSeconds);
}

void unpark(view_shared_h_t *shared) {
    if (shared != nullptr && shared->on_lru) unlink(shared);
}

void close_connection(view_shared_h_t *shared) {
    // Leaves cached and sockets untouched; callers closing a record on the idle list adjust
    // sockets themselves.
    locd_connection_t &connection = shared->connection;
    if (connection.client != nullptr) {
        ks_clnt_auth_destroy(connection.client);
        ks_clnt_destroy(connection.client);
    }
    locd_free_handle(connection.broker);
    connection.client = nullptr;
    connection.broker = nullptr;
    connection.socket = -1;
}

void destroy(view_shared_h_t *shared) {
    // Does not touch the idle list or its counts; the callers here unlink first.
    if (shared == nullptr) return;
    if (tracing()) {
        imsg_print_shared(IMSG_TRACE, kTag, nullptr, IMSG_LITERAL, "destroying vsh %p\n",
                          static_cast<void *>(shared));
    }
    remove(shared);
    close_connection(shared);
    std::free(shared->local_path);
    std::free(shared->host_path);
    std::free(shared->host);
    std::free(shared->tag);
    delete shared;
}

view_shared_h_t *find(const tbs_uuid_t &uuid, int transport, const credutl_sid_t &user) {
    // The first match of uuid, transport and user in the uuid's bucket wins; enter does not look
    // for an existing match.
    for (view_shared_h_t *shared = cache().by_uuid[tbs_uuid_to_hash32(&uuid) % kBuckets]; shared != nullptr;
         shared = shared->bucket_next) {
        if (tbs_uuid_eq(&shared->uuid, &uuid) && shared->transport == transport &&
            credutl_sid_eq(&shared->user_sid, &user)) {
            return shared;
        }
    }
    return nullptr;
}

void enter(view_shared_h_t *shared) {
    // bucket >= 0 means already chained, so a second enter does nothing; remove resets it to -1.
    if (shared->bucket >= 0) return;
    shared->bucket = static_cast<int>(tbs_uuid_to_hash32(&shared->uuid) % kBuckets);
    push<&view_shared_h_t::bucket_next>(cache().by_uuid[shared->bucket], shared);
}

view_shared_h_t *find_tag(const char *tag, int transport, const credutl_sid_t &user) {
    for (view_shared_h_t *shared = cache().by_tag[tag_bucket(tag)]; shared != nullptr; shared = shared->tag_next) {
        if (std::strcmp(shared->tag, tag) == 0 && shared->transport == transport &&
            credutl_sid_eq(&shared->user_sid, &user)) {
            return shared;
        }
    }
    return nullptr;
}

void enter_tag(view_shared_h_t *shared) {
    if (shared->tag_bucket >= 0 || shared->tag == nullptr) return;
    shared->tag_bucket = tag_bucket(shared->tag);
    push<&view_shared_h_t::tag_next>(cache().by_tag[shared->tag_bucket], shared);
}

void remove(view_shared_h_t *shared) {
    if (shared->bucket >= 0) {
        unchain<&view_shared_h_t::bucket_next>(cache().by_uuid[shared->bucket], shared);
        shared->bucket = -1;
    }
    if (shared->tag_bucket >= 0) {
        unchain<&view_shared_h_t::tag_next>(cache().by_tag[shared->tag_bucket], shared);
        shared->tag_bucket = -1;
    }
}

void counts(int *cached, int *sockets) {
    Guard guard(lock());
    if (cached != nullptr) *cached = cache().cached;
    if (sockets != nullptr) *sockets = cache().sockets;
}

void stop_close_timer() {
    rt_handle_t timer = 0;
    {
        Guard guard(lock());
        // Clearing close_timer under the lock lets the next park arm a fresh timer.
        timer = cache().close_timer;
        cache().close_timer = 0;
    }
    // Outside the lock: a callback running now may be waiting for it.
    rt_unsched(timer);
}

}  // namespace view_handle_cache

void view_free_old_cached_handles(int64_t cutoff) {
    view_handle_cache::Guard guard(view_handle_cache::lock());
    free_old_locked(cutoff);
}

void view_handle_cache_close() {
    using namespace view_handle_cache;
    Guard guard(lock());
    Cache &c = cache();
    // Cleared first because this run is the pending timer. With now = 1000, records idle since
    // before 940 are destroyed; an oldest left at 970 rearms the timer 970 + 61 - 1000 = 31
    // seconds out.
    c.close_timer = 0;
    const int64_t now = now_seconds();
    free_old_locked(now - kIdleSeconds);
    if (c.oldest != nullptr) arm_close_timer(c.oldest->idle_since + kCloseSeconds - now);
}

extern "C" void view_free_cached_handles(void) {
    // Destroys every record idle since before now - 60.
    view_free_old_cached_handles(view_handle_cache::now_seconds() - view_handle_cache::kIdleSeconds);
}
