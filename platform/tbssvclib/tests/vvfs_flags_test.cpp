/*
 * Checks that tbs_vvfs_ws_flags reads the vvfs_ws_flags line of config/host. A decimal or
 * 0x-prefixed value is taken as it stands. An empty, non-numeric, negative or wider-than-32-bit
 * value, or a missing line, gives 1.
 */
#include <gtest/gtest.h>

#include "hvtest/fresh_home.h"
#include "tbssvclib/tbs_vvfs.h"

namespace {

using VvfsWsFlags = FreshHome;

TEST_F(VvfsWsFlags, TheHostSettingElseNoDriver) {
    // Before any host file is written, the answer is already 1.
    EXPECT_EQ(tbs_vvfs_ws_flags(), 0x1u);
    const struct {
        const char *setting;
        unsigned int flags;
    } cases[] = {{"vvfs_ws_flags=0\n", 0u},        {"vvfs_ws_flags=0x3\n", 3u}, {"vvfs_ws_flags=2\n", 2u},
                 {"vvfs_ws_flags=\n", 1u},         {"vvfs_ws_flags=two\n", 1u}, {"vvfs_ws_flags=-1\n", 1u},
                 {"vvfs_ws_flags=0x1FFFFFFFF\n", 1u}, {"domain=x\n", 1u}};
    for (const auto &each : cases) {
        write_file("config/host", each.setting);
        EXPECT_EQ(tbs_vvfs_ws_flags(), each.flags) << each.setting;
    }
}

}  // namespace
