#include <gtest/gtest.h>

#include <cstdlib>

#include "viewclilib/view_clnt_cache.h"
#include "vobstorlib/vob_map.h"

namespace {

TEST(ViewClntCache, PushesAndPopsRestoreTheStateBelow) {
    ASSERT_EQ(view_clnt_cache_all_action(VIEW_CLNT_CACHE_OFF), 0);
    EXPECT_EQ(view_clnt_cache_all_action(VIEW_CLNT_CACHE_PUSH_ON), 0);
    EXPECT_EQ(view_clnt_cache_is_on(), 1);
    EXPECT_EQ(view_clnt_cache_all_action(VIEW_CLNT_CACHE_PUSH_OFF), 0);
    EXPECT_EQ(view_clnt_cache_is_on(), 0);
    EXPECT_EQ(view_clnt_cache_all_action(VIEW_CLNT_CACHE_POP), 0);
    EXPECT_EQ(view_clnt_cache_is_on(), 1);
    EXPECT_EQ(view_clnt_cache_all_action(VIEW_CLNT_CACHE_POP), 0);
    EXPECT_EQ(view_clnt_cache_is_on(), 0);
    EXPECT_EQ(view_clnt_cache_all_action(VIEW_CLNT_CACHE_POP), TBS_ST_FAILED);
    EXPECT_EQ(view_clnt_cache_all_action(9), TBS_ST_INVALID_ARG);
}

TEST(ViewClntCache, OnIsIgnoredWhileTheEnvironmentSaysNoCache) {
    ASSERT_EQ(view_clnt_cache_all_action(VIEW_CLNT_CACHE_OFF), 0);
    setenv("HVANE_VCNC_NOCACHE", "", 1);
    EXPECT_EQ(view_clnt_cache_all_action(VIEW_CLNT_CACHE_ON), 0);
    EXPECT_EQ(view_clnt_cache_is_on(), 0);
    unsetenv("HVANE_VCNC_NOCACHE");
}

// The VOB library's all-handle action reaches the view client's caches when both are loaded.
TEST(ViewClntCache, FollowsTheVobLibrarysGlobalCacheAction) {
    ASSERT_EQ(vob_ob_all_cache_action(nullptr, MAP_CACHE_ENABLE, 1), 0);
    EXPECT_EQ(map_cache_default(), 1);
    EXPECT_EQ(view_clnt_cache_is_on(), 1);
    EXPECT_EQ(vob_ob_all_cache_action(nullptr, MAP_CACHE_FLUSH, 0), 0);
    EXPECT_EQ(view_clnt_cache_is_on(), 1);
    EXPECT_EQ(vob_ob_all_cache_action(nullptr, MAP_CACHE_DISABLE, 1), 0);
    EXPECT_EQ(map_cache_default(), 0);
    EXPECT_EQ(view_clnt_cache_is_on(), 0);
}

}  // namespace
