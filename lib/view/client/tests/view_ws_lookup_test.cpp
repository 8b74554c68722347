#include <gtest/gtest.h>

#include "hvtest/fresh_home.h"
#include "viewclilib/view_ws.h"
#include "vobstorlib/map_mount.h"

namespace {

using ViewWsLookup = FreshHome;

// No snapshot view exists yet: every pathname lies outside them, also for the VOB library,
// which finds this lookup in the process.
TEST_F(ViewWsLookup, EveryPathnameIsOutsideASnapshotView) {
    struct view_handle *view = reinterpret_cast<struct view_handle *>(this);
    char leaf[8] = "stale";
    tbs_oid_t oid{};
    EXPECT_EQ(view_ws_lookup_pn("/work/sv/vobs/p", 1, 0, &view, nullptr, nullptr, &oid, nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr, sizeof leaf, leaf),
              TBS_ST_NOT_APPLICABLE);
    EXPECT_EQ(view, nullptr);
    EXPECT_STREQ(leaf, "");
    write_file("config/host", "vvfs_ws_flags=1\n");
    EXPECT_EQ(mfs_mount_pname_to_vob_oid("/work/sv/vobs/p", &oid), TBS_ST_NOT_APPLICABLE);
}

}  // namespace
