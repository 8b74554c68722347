// Branch path names: from the main branch down, bounded by the caller's buffer.
#include <gtest/gtest.h>

#include <cstring>

#include "hvtest/messages.h"
#include "ver/version_tree.h"
#include "vobstorlib/branch.h"

namespace {

using vobtest::VersionTree;

using BranchPname = VersionTree;

TEST_F(BranchPname, NamesRunFromTheMainBranchDown) {
    char buffer[BRANCH_PNAME_SIZE] = "junk";
    ASSERT_EQ(branch_get_pname(vobh_, main_, sizeof buffer, buffer), TBS_ST_OK);
    EXPECT_STREQ(buffer, "\\main");
    ASSERT_EQ(branch_get_pname(vobh_, dev_, sizeof buffer, buffer), TBS_ST_OK);
    EXPECT_STREQ(buffer, "\\main\\dev");
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);

    tbs_dbid_t pred = 1;
    ASSERT_EQ(branch_get_pred_ver(vobh_, main_, &pred), TBS_ST_OK);
    EXPECT_EQ(pred, 0u) << "a main branch sprouts from no version";
    ASSERT_EQ(branch_get_pred_ver(vobh_, dev_, &pred), TBS_ST_OK);
    EXPECT_EQ(pred, v1_);
}

TEST_F(BranchPname, ABufferOneByteShortIsAnInternalError) {
    const size_t exact = std::strlen("\\main\\dev") + 1;
    char buffer[BRANCH_PNAME_SIZE];
    ASSERT_EQ(branch_get_pname(vobh_, dev_, exact, buffer), TBS_ST_OK);
    EXPECT_STREQ(buffer, "\\main\\dev");
    hvtest::Messages messages;
    EXPECT_EQ(branch_get_pname(vobh_, dev_, exact - 1, buffer), TBS_ST_FAILED);
    EXPECT_NE(messages.err, "") << "logged as an internal error";
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
    EXPECT_EQ(branch_get_pname(vobh_, dev_, 0, buffer), TBS_ST_FAILED);
}

}  // namespace
