#include <gtest/gtest.h>

#include "vobstorlib/vob_map.h"

namespace {

// Without the view client in the process the action is the per-VOB caches' own.
TEST(VobObAllCacheAction, ActsOnTheProcessDefaultWithoutAViewClient) {
    ASSERT_EQ(vob_ob_all_cache_action(nullptr, MAP_CACHE_ENABLE, 1), TBS_ST_OK);
    EXPECT_EQ(map_cache_default(), 1);
    EXPECT_EQ(vob_ob_all_cache_action(nullptr, MAP_CACHE_FLUSH, 0), TBS_ST_OK);
    EXPECT_EQ(map_cache_default(), 1);
    EXPECT_EQ(vob_ob_all_cache_action(nullptr, MAP_CACHE_PUSH_DISABLE, 1), TBS_ST_OK);
    EXPECT_EQ(map_cache_default(), 0);
    EXPECT_EQ(vob_ob_all_cache_action(nullptr, MAP_CACHE_POP, 1), TBS_ST_OK);
    EXPECT_EQ(map_cache_default(), 1);
    // The status is map_all_cache_action's: a pop without a push is refused.
    EXPECT_EQ(vob_ob_all_cache_action(nullptr, MAP_CACHE_POP, 1), map_all_cache_action(nullptr, MAP_CACHE_POP, 1));
    EXPECT_NE(vob_ob_all_cache_action(nullptr, MAP_CACHE_POP, 1), TBS_ST_OK);
    ASSERT_EQ(vob_ob_all_cache_action(nullptr, MAP_CACHE_DISABLE, 1), TBS_ST_OK);
    EXPECT_EQ(map_cache_default(), 0);
}

}  // namespace
