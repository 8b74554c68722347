// The idle cache of shared view-server connections.
#include "view_handle_cache.h"

#include <sys/time.h>

#include <cinttypes>
#include <cstdlib>

#include "kssvclib/clock.h"
#include "kssvclib/imsg.h"
#include "kssvclib/pfm.h"
#include "tbssvclib/tbs_ids.h"
#include "viewclilib/view_handle.h"

namespace {

constexpr const char *kTag = "view";

struct IdleList {
    view_shared_h_t *oldest = nullptr;
    view_shared_h_t *newest = nullptr;
    int cached = 0;
    int sockets = 0;
};

IdleList &idle_list() {
    static IdleList list;
    return list;
}

constexpr int kBuckets = 10;

view_shared_h_t *(&buckets())[kBuckets] {
    static view_shared_h_t *table[kBuckets] = {};
    return table;
}

using view_handle_cache::Inhibit;
using view_handle_cache::now_seconds;

bool tracing() { return imsg_should_trace(kTag, 2) != 0; }

void unlink(IdleList &list, view_shared_h_t *shared) {
    (shared->lru_prev != nullptr ? shared->lru_prev->lru_next : list.oldest) = shared->lru_next;
    (shared->lru_next != nullptr ? shared->lru_next->lru_prev : list.newest) = shared->lru_prev;
    shared->lru_prev = shared->lru_next = nullptr;
    shared->on_lru = false;
    --list.cached;
    if (shared->client != nullptr) {
        --list.sockets;
    }
    if (tracing()) {
        imsg_print_shared(IMSG_TRACE, kTag, nullptr, IMSG_LITERAL, "ncached=%d nsocks=%d lru remove vsh %p\n",
                          list.cached, list.sockets, static_cast<void *>(shared));
    }
}

}  // namespace

namespace view_handle_cache {

int64_t now_seconds() {
    struct timeval now;
    ks_clock_now(&now);
    return now.tv_sec;
}

void park(view_shared_h_t *shared) {
    if (shared == nullptr || shared->on_lru) {
        return;
    }
    Inhibit inhibit;
    IdleList &list = idle_list();
    shared->idle_since = now_seconds();
    shared->lru_prev = list.newest;
    shared->lru_next = nullptr;
    (list.newest != nullptr ? list.newest->lru_next : list.oldest) = shared;
    list.newest = shared;
    shared->on_lru = true;
    ++list.cached;
    if (shared->client != nullptr) {
        ++list.sockets;
    }
    if (tracing()) {
        imsg_print_shared(IMSG_TRACE, kTag, nullptr, IMSG_LITERAL, "ncached=%d nsocks=%d lru add vsh %p\n",
                          list.cached, list.sockets, static_cast<void *>(shared));
    }
    while (list.cached > kMaxCached) {
        view_shared_h_t *evicted = list.oldest;
        unlink(list, evicted);
        destroy(evicted);
    }
    // The oldest idle connections are closed; their handles stay cached and reconnect when
    // used again.
    for (view_shared_h_t *idle = list.oldest; idle != nullptr && list.sockets > kMaxSockets; idle = idle->lru_next) {
        if (idle->client == nullptr) continue;
        ks_clnt_auth_destroy(idle->client);
        ks_clnt_destroy(idle->client);
        idle->client = nullptr;
        idle->socket = -1;
        --list.sockets;
    }
}

void unpark(view_shared_h_t *shared) {
    if (shared == nullptr || !shared->on_lru) {
        return;
    }
    Inhibit inhibit;
    unlink(idle_list(), shared);
}

void destroy(view_shared_h_t *shared) {
    if (shared == nullptr) {
        return;
    }
    if (tracing()) {
        imsg_print_shared(IMSG_TRACE, kTag, nullptr, IMSG_LITERAL, "destroying vsh %p\n",
                          static_cast<void *>(shared));
    }
    remove(shared);
    if (shared->client != nullptr) {
        ks_clnt_auth_destroy(shared->client);
        ks_clnt_destroy(shared->client);
    }
    std::free(shared->local_path);
    std::free(shared->host_path);
    std::free(shared->host);
    std::free(shared->tag);
    delete shared;
}

view_shared_h_t *find(const tbs_uuid_t &uuid, int transport, const credutl_sid_t &user) {
    Inhibit inhibit;
    for (view_shared_h_t *shared = buckets()[tbs_uuid_to_hash32(&uuid) % kBuckets]; shared != nullptr;
         shared = shared->bucket_next) {
        if (tbs_uuid_eq(&shared->uuid, &uuid) && shared->transport == transport &&
            credutl_sid_eq(&shared->user_sid, &user)) {
            return shared;
        }
    }
    return nullptr;
}

void enter(view_shared_h_t *shared) {
    Inhibit inhibit;
    if (shared->bucket >= 0) return;
    shared->bucket = static_cast<int>(tbs_uuid_to_hash32(&shared->uuid) % kBuckets);
    shared->bucket_next = buckets()[shared->bucket];
    buckets()[shared->bucket] = shared;
}

void remove(view_shared_h_t *shared) {
    Inhibit inhibit;
    if (shared->bucket < 0) return;
    for (view_shared_h_t **link = &buckets()[shared->bucket]; *link != nullptr; link = &(*link)->bucket_next) {
        if (*link == shared) {
            *link = shared->bucket_next;
            break;
        }
    }
    shared->bucket = -1;
    shared->bucket_next = nullptr;
}

void counts(int *cached, int *sockets) {
    Inhibit inhibit;
    if (cached != nullptr) *cached = idle_list().cached;
    if (sockets != nullptr) *sockets = idle_list().sockets;
}

}  // namespace view_handle_cache

void view_free_old_cached_handles(int64_t cutoff) {
    if (tracing()) {
        imsg_print_shared(IMSG_TRACE, kTag, nullptr, IMSG_LITERAL, "view_free_old_cached_handles %" PRId64 "\n",
                          cutoff);
    }
    Inhibit inhibit;
    IdleList &list = idle_list();
    while (list.cached > 0 && list.oldest->idle_since < cutoff) {
        view_shared_h_t *old = list.oldest;
        unlink(list, old);
        view_handle_cache::destroy(old);
    }
}

extern "C" void view_free_cached_handles(void) {
    view_free_old_cached_handles(now_seconds() - view_handle_cache::kIdleSeconds);
}
