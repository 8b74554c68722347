// The idle cache of shared view-server connections, and the VOB library's calls that reach
// the view client: the idle close and the cache actions.
#include <gtest/gtest.h>

#include <cstring>

#include "kssvclib/clock.h"
#include "view_handle_cache.h"
#include "viewclilib/view_clnt_cache.h"
#include "viewclilib/view_handle.h"
#include "vobstorlib/vob_map.h"
#include "vobstorlib/vob_ob.h"

namespace {

int g_hostname_cache_invalidations = 0;

}  // namespace

// Stands in for the registry's host-name cache, so that its invalidation can be counted.
extern "C" void rgy_hostname_cache_inval(void) { ++g_hostname_cache_invalidations; }

namespace {

class ViewHandleCache : public ::testing::Test {
protected:
    void SetUp() override { ks_clock_use_fake(1'800'000'000); }
    void TearDown() override {
        ks_clock_advance(3600, 0);
        view_free_cached_handles();
        view_handle_cache::stop_close_timer();
        ks_clock_use_real();
    }

    static view_shared_h_t *idle_handle(const char *host) {
        auto *shared = new view_shared_h_t;
        shared->host = strdup(host);
        view_handle_cache::Guard guard(view_handle_cache::lock());
        view_handle_cache::park(shared);
        return shared;
    }
    static int cached() {
        int count = -1;
        view_handle_cache::counts(&count, nullptr);
        return count;
    }
};

TEST_F(ViewHandleCache, KeepsAtMostFiveIdleHandlesDroppingTheOldest) {
    view_shared_h_t *first = idle_handle("h1");
    for (const char *host : {"h2", "h3", "h4", "h5"}) {
        ks_clock_advance(1, 0);
        idle_handle(host);
    }
    EXPECT_EQ(cached(), 5);
    view_shared_h_t *second = first->lru_next;
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(second->host, "h2");
    idle_handle("h6");
    EXPECT_EQ(cached(), 5);
    EXPECT_EQ(second->lru_prev, nullptr) << "h2 is the oldest now: h1 went";

    // A handle taken back for reuse leaves the list and is the caller's again.
    {
        view_handle_cache::Guard guard(view_handle_cache::lock());
        view_handle_cache::unpark(second);
    }
    EXPECT_EQ(cached(), 4);
    view_handle_cache::Guard guard(view_handle_cache::lock());
    view_handle_cache::destroy(second);
}

TEST_F(ViewHandleCache, FreesHandlesIdleForMoreThanAMinute) {
    idle_handle("old");
    ks_clock_advance(30, 0);
    idle_handle("recent");
    ks_clock_advance(30, 0);
    view_free_cached_handles();
    EXPECT_EQ(cached(), 2) << "idle exactly 60 seconds stays";
    ks_clock_advance(1, 0);
    view_free_cached_handles();
    EXPECT_EQ(cached(), 1);
    ks_clock_advance(30, 0);
    view_free_cached_handles();
    EXPECT_EQ(cached(), 0);
}

// The VOB library does not link the view client; it finds it in a process that has it.
TEST_F(ViewHandleCache, TheVobLibrarysIdleCloseFreesThem) {
    idle_handle("old");
    ks_clock_advance(61, 0);
    idle_handle("recent");
    ASSERT_EQ(vob_ob_close_idle(), TBS_ST_OK);
    EXPECT_EQ(cached(), 1);
}

TEST(VobObAllCacheAction, WithAHandleLeavesTheViewClientAloneButNotTheRegistry) {
    vob_vob_h_t vobh = map_new_vobinfo();
    ASSERT_NE(vobh, nullptr);
    ASSERT_EQ(view_clnt_cache_all_action(VIEW_CLNT_CACHE_ON), TBS_ST_OK);
    g_hostname_cache_invalidations = 0;
    EXPECT_EQ(vob_ob_all_cache_action(vobh, MAP_CACHE_DISABLE, 0), TBS_ST_OK);
    EXPECT_EQ(view_clnt_cache_is_on(), 1);
    EXPECT_EQ(g_hostname_cache_invalidations, 1);
    // A failed action on a handle still empties the registry's cache.
    EXPECT_NE(vob_ob_all_cache_action(vobh, MAP_CACHE_POP, 0), TBS_ST_OK);
    EXPECT_EQ(view_clnt_cache_is_on(), 1);
    EXPECT_EQ(g_hostname_cache_invalidations, 2);

    EXPECT_EQ(vob_ob_all_cache_action(nullptr, MAP_CACHE_DISABLE, 0), TBS_ST_OK);
    EXPECT_EQ(view_clnt_cache_is_on(), 0) << "without a handle the view client follows";
    EXPECT_EQ(g_hostname_cache_invalidations, 3);
    map_free_vobinfo(vobh);
}

}  // namespace
