// Branch path names: from the main branch down, bounded by the caller's buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "hvtest/messages.h"
#include "ver/version_tree.h"
#include "vobstorlib/branch.h"

namespace {

using vobtest::VersionTree;

using BranchPname = VersionTree;

// The buffer starts as "junk", so each match shows the call wrote the whole name. Names run from
// the main branch down: main_ gives "\main" and fix_ gives "\main\dev\fix". The check afterwards
// confirms that the reads left no transaction open.
TEST_F(BranchPname, NamesRunFromTheMainBranchDown) {
    char buffer[BRANCH_PNAME_SIZE] = "junk";
    ASSERT_EQ(branch_get_pname(vobh_, main_, sizeof buffer, buffer), TBS_ST_OK);
    EXPECT_STREQ(buffer, "\\main");
    ASSERT_EQ(branch_get_pname(vobh_, dev_, sizeof buffer, buffer), TBS_ST_OK);
    EXPECT_STREQ(buffer, "\\main\\dev");
    ASSERT_EQ(branch_get_pname(vobh_, fix_, sizeof buffer, buffer), TBS_ST_OK);
    EXPECT_STREQ(buffer, "\\main\\dev\\fix");
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);

    // pred starts at 1, so a result of 0 for main shows the call wrote it; dev_ sprouts from v1_.
    tbs_dbid_t pred = 1;
    ASSERT_EQ(branch_get_pred_ver(vobh_, main_, &pred), TBS_ST_OK);
    EXPECT_EQ(pred, 0u) << "a main branch sprouts from no version";
    ASSERT_EQ(branch_get_pred_ver(vobh_, dev_, &pred), TBS_ST_OK);
    EXPECT_EQ(pred, v1_);
}

// exact is strlen("\main\dev") + 1 = 9 + 1 = 10 bytes, the name plus its terminator. With 10 bytes
// the name fits, with 9 the call fails, and a size of 0 fails as well.
TEST_F(BranchPname, ABufferOneByteShortIsAnInternalError) {
    const size_t exact = std::strlen("\\main\\dev") + 1;
    char buffer[BRANCH_PNAME_SIZE];
    ASSERT_EQ(branch_get_pname(vobh_, dev_, exact, buffer), TBS_ST_OK);
    EXPECT_STREQ(buffer, "\\main\\dev");
    // Messages collects the error output from here on, so the failing call must come after it for
    // its log line to be seen.
    hvtest::Messages messages;
    EXPECT_EQ(branch_get_pname(vobh_, dev_, exact - 1, buffer), TBS_ST_FAILED);
    EXPECT_NE(messages.err, "") << "logged as an internal error";
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
    EXPECT_EQ(branch_get_pname(vobh_, dev_, 0, buffer), TBS_ST_FAILED);
}

// Each call returns the next name from position and moves position forward; an empty name marks
// the end. Either '\' or '/' separates names. Leading, doubled and trailing separators produce no
// empty names, and an empty or null pname produces none at all.
TEST(BranchPnameNames, ComeOneByOneAcrossEitherSeparator) {
    const struct {
        const char *pname;
        std::vector<std::string> names;
    } cases[] = {
        {"\\a/b", {"a", "b"}},
        {"\\\\main//dev\\", {"main", "dev"}},
        {"main", {"main"}},
        {"", {}},
        {nullptr, {}},
    };
    for (const auto &c : cases) {
        std::vector<std::string> names;
        size_t position = 0;
        // name starts as "junk" so that the test can see a real empty result, which is the loop's
        // end condition.
        char name[32] = "junk";
        for (;;) {
            ASSERT_EQ(branch_pname_next_brname(c.pname, &position, sizeof name, name), TBS_ST_OK);
            if (name[0] == '\0') break;
            names.emplace_back(name);
            // If the end is never signalled, this bound stops the loop after four names.
            ASSERT_LT(names.size(), 5u);
        }
        EXPECT_EQ(names, c.names) << (c.pname != nullptr ? c.pname : "(null)");
    }
    hvtest::Messages messages;
    size_t position = 0;
    // small holds 4 bytes, but "main" needs 5 with its terminator. The call answers
    // TBS_ST_NAME_TOO_LONG, leaves an empty name and logs an error.
    char small[4];
    EXPECT_EQ(branch_pname_next_brname("\\main", &position, sizeof small, small), TBS_ST_NAME_TOO_LONG);
    EXPECT_STREQ(small, "");
    EXPECT_NE(messages.err, "");
}

}  // namespace
