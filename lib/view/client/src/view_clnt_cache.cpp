// The client name cache's switch and its on/off stack. The cache holds no entries until the
// cached lookups exist; switching, emptying and the statistics already behave as they will.
#include "viewclilib/view_clnt_cache.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "kssvclib/imsg.h"

namespace {

constexpr const char *kTag = "view";
constexpr std::array<const char *, 8> kActionWords = {"null",      "on",      "off",      "invalidate",
                                                      "dump_stats", "push_on", "push_off", "pop"};

struct CacheState {
    std::mutex mutex;
    bool enabled = false;
    bool pending_enable = false;
    std::vector<uint32_t> stack;
    int depth = 0;
    std::array<long, 16> counters{};
    int64_t timeout = -1;
};

CacheState &state() {
    static CacheState *cache = new CacheState;
    return *cache;
}

void trace_entry(const char *function, const char *argument) {
    if (imsg_should_trace(kTag, 3)) {
        imsg_print_shared(IMSG_TRACE, kTag, nullptr, IMSG_LITERAL, "%s( \"%s\" )\n", function, argument);
    }
}

void dump_stats(const CacheState &cache) {
    const auto &c = cache.counters;
    imsg_print(IMSG_PLAIN, nullptr, IMSG_LITERAL,
               "view client cache stats:\n\tname: %ld hits, %ld misses, %ld nm invals, %ld ob invals, %ld vb invals, "
               "%ld vw invals, %ld wh invals, %ld flen dup, %ld flen new, %ld str dup, %ld str new, %ld fhoid dup, "
               "%ld fhoid new, %ld data mismatch, %ld sz inits, %lld tout secs, %ld tout inits\n",
               c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8], c[9], c[10], c[11], c[12], c[13], c[14],
               static_cast<long long>(cache.timeout), c[15]);
}

// The action without the stack; the caller holds the mutex.
tbs_status_t name_action(CacheState &cache, int action) {
    trace_entry("view_clnt_cache_name_action",
                action >= 0 && action < static_cast<int>(kActionWords.size()) ? kActionWords[static_cast<size_t>(action)]
                                                                              : "unknown");
    switch (action) {
    case VIEW_CLNT_CACHE_NULL:
        return TBS_ST_OK;
    case VIEW_CLNT_CACHE_ON:
        if (const char *off = std::getenv("HVANE_VCNC_NOCACHE"); off != nullptr) {
            if (imsg_should_trace(kTag, 3)) {
                imsg_print_shared(IMSG_TRACE, kTag, nullptr, IMSG_LITERAL,
                                  "View client name caching disabled by env var (%s)\n", "HVANE_VCNC_NOCACHE");
            }
            return TBS_ST_OK;
        }
        if (!cache.enabled) {
            cache.pending_enable = true;
        }
        cache.timeout = 8;
        return TBS_ST_OK;
    case VIEW_CLNT_CACHE_OFF:
        if (cache.enabled && imsg_should_trace(kTag, 3)) {
            dump_stats(cache);
        }
        cache.enabled = false;
        cache.pending_enable = false;
        cache.timeout = -1;
        return TBS_ST_OK;
    case VIEW_CLNT_CACHE_INVALIDATE:
        if (cache.enabled) {
            ++cache.counters[6];
        }
        return TBS_ST_OK;
    case VIEW_CLNT_CACHE_DUMP_STATS:
        dump_stats(cache);
        return TBS_ST_OK;
    default:
        return TBS_ST_INVALID_ARG;
    }
}

}  // namespace

extern "C" tbs_status_t view_clnt_cache_all_action(int action) {
    CacheState &cache = state();
    std::lock_guard lock(cache.mutex);
    trace_entry("view_clnt_cache_all_action",
                action >= 0 && action < static_cast<int>(kActionWords.size()) ? kActionWords[static_cast<size_t>(action)]
                                                                              : "unknown");
    switch (action) {
    case VIEW_CLNT_CACHE_ON:
    case VIEW_CLNT_CACHE_OFF:
        if (cache.depth > 0) {
            cache.stack[static_cast<size_t>(cache.depth)] = static_cast<uint32_t>(action);
        }
        return name_action(cache, action);
    case VIEW_CLNT_CACHE_PUSH_ON:
    case VIEW_CLNT_CACHE_PUSH_OFF: {
        if (cache.stack.empty()) {
            cache.stack.resize(4);
        }
        if (cache.depth == 0) {
            cache.stack[0] = VIEW_CLNT_CACHE_OFF;
        }
        ++cache.depth;
        if (static_cast<size_t>(cache.depth) >= cache.stack.size()) {
            cache.stack.resize(cache.stack.size() * 2);
        }
        const int code = action == VIEW_CLNT_CACHE_PUSH_ON ? VIEW_CLNT_CACHE_ON : VIEW_CLNT_CACHE_OFF;
        cache.stack[static_cast<size_t>(cache.depth)] = static_cast<uint32_t>(code);
        return name_action(cache, code);
    }
    case VIEW_CLNT_CACHE_POP:
        if (cache.depth == 0) {
            return TBS_ST_FAILED;
        }
        --cache.depth;
        return name_action(cache, static_cast<int>(cache.stack[static_cast<size_t>(cache.depth)]));
    default:
        return name_action(cache, action);
    }
}

extern "C" int view_clnt_cache_is_on(void) {
    CacheState &cache = state();
    std::lock_guard lock(cache.mutex);
    return cache.enabled || cache.pending_enable ? 1 : 0;
}
