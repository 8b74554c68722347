// Whether a directory version may be changed and the caller's rights on directories, with
// ACLs enforced: the element template grants the owner read-info and lookup-dir, and
// write-dir only where the fixture adds it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "acc/acc_acl_fixture.h"
#include "hvtest/messages.h"
#include "kssvclib/imsg.h"
#include "vobstorlib/nsdir.h"
#include "vobstorlib/vob_nsdir.h"

namespace {

using ::testing::HasSubstr;

// Well-known object index passed to map_get_wk_obj to find the lost+found directory element.
constexpr int kWkLostFound = 17;

// dir_ has \main\0 and a version checked out to view_; lost+found has a checked-in version.
class NsdirRights : public vobtest::AclTest {
protected:
    void SetUp() override {
        AclTest::SetUp();
        // Must run before the lost+found call below, because directory_version overwrites
        // dir_main_; dir_checkedout_ is added to dir_'s branch while dir_main_ still names it.
        dir0_ = directory_version(dir_);
        dir_checkedout_ = add_version(dir_main_, VER_NUM_CHECKEDOUT, VOB_MTYPE_DIR_VERSION);
        check_out(dir_checkedout_, dir_main_, view_);
        tbs_dbid_t lost_found = 0;
        ASSERT_EQ(map_get_wk_obj(vobh_, kWkLostFound, &lost_found), TBS_ST_OK);
        lost_found0_ = directory_version(lost_found);
        // Clears the counts left by the setup writes, so acl_calls and db_calls in the tests see
        // only the test's own calls.
        control().reset_calls();
    }
    // \main\0 of a new main branch of element.
    tbs_dbid_t directory_version(tbs_dbid_t element) {
        // Creates a branch of the main branch type, sprouts it as element's main branch, and adds
        // version 0 on it; dir_main_ keeps the last branch created.
        tbs_dbid_t main_type = 0;
        EXPECT_EQ(map_get_wk_obj(vobh_, kWkMainBranchType, &main_type), TBS_ST_OK);
        dir_main_ = create(VOB_MTYPE_BRANCH, "", main_type);
        write([&](db_db_h_t dbh) { return db_elem_sprout_main_branch(dbh, element, dir_main_); });
        return add_version(dir_main_, 0, VOB_MTYPE_DIR_VERSION);
    }

    tbs_dbid_t dir_main_ = 0;
    tbs_dbid_t dir0_ = 0;
    tbs_dbid_t dir_checkedout_ = 0;
    tbs_dbid_t lost_found0_ = 0;
};

class NsdirRightsWriteDir : public NsdirRights {
protected:
    // Gives the owner write-dir, so the checked-out version of dir_ passes the permission check
    // that the base fixture fails.
    tbs_acl_permission_set_t owner_rights() const override { return vobtest::acl_rights::kWriteDir; }
};

TEST_F(NsdirRights, OnlyACheckedOutVersionTheCallerMayWriteOrLostAndFoundIsChangeable) {
    const char *kNotCheckedOut = "Can't modify directory because it is not checked out.\n";
    const struct {
        const char *what;
        tbs_dbid_t version;
        int quiet;
        tbs_status_t status;
        int writable;
        const char *printed;  // a part of what is printed, or "" for nothing
    } cases[] = {
        {"checked in", dir0_, 0, TBS_ST_FAILED, 0, kNotCheckedOut},
        {"checked in, quiet", dir0_, 1, TBS_ST_OK, 0, ""},
        {"lost+found", lost_found0_, 0, TBS_ST_OK, 1, ""},
        {"checked out, read but no write-dir", dir_checkedout_, 0, TBS_ST_FAILED, 0,
         "No permission to perform operation \"write info\".\n"},
        {"checked out, no write-dir, quiet", dir_checkedout_, 1, TBS_ST_OK, 0, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Flushes the object-permission cache so that a right cached by an earlier case cannot
        // decide this one.
        ASSERT_EQ(map_objperm_cache_action(vobh_, MAP_CACHE_FLUSH), TBS_ST_OK);
        hvtest::Messages messages;
        int writable = -1;
        // quiet turns a refusal into TBS_ST_OK with writable 0 and prints nothing; lost+found is
        // changeable even though its version is checked in.
        EXPECT_EQ(vob_nsdir_check_writable(vobh_, c.version, c.quiet, &writable), c.status);
        EXPECT_EQ(writable, c.writable);
        if (*c.printed == '\0') EXPECT_EQ(messages.err, "");
        else EXPECT_THAT(messages.err, HasSubstr(c.printed));
        EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
    }
    hvtest::Messages messages;
    int writable = -1;
    // The inner call refuses the same version, but its message names the write-dir permission
    // rather than the operation.
    EXPECT_EQ(nsdir_check_writable(vobh_, dir_checkedout_, 0, &writable), TBS_ST_FAILED);
    EXPECT_THAT(messages.err, HasSubstr("\"write-dir\" permission")) << "read-info alone does not do";
}

TEST_F(NsdirRightsWriteDir, WriteDirOnTheElementMakesTheCheckedOutVersionChangeable) {
    hvtest::Messages messages;
    int writable = -1;
    EXPECT_EQ(vob_nsdir_check_writable(vobh_, dir_checkedout_, 0, &writable), TBS_ST_OK);
    EXPECT_EQ(writable, 1);
    // With write-dir, the element itself also counts as writable from the view.
    EXPECT_EQ(vob_nsdir_is_view_writable(vobh_, dir_, &writable), TBS_ST_OK);
    EXPECT_EQ(writable, 1);
    EXPECT_EQ(messages.err, "");
}

TEST_F(NsdirRights, TheCallersRightsOnDirectoryElementsAndVersions) {
    for (const tbs_dbid_t directory : {dir_, dir_checkedout_}) {
        SCOPED_TRACE(directory);
        ASSERT_EQ(map_objperm_cache_action(vobh_, MAP_CACHE_FLUSH), TBS_ST_OK);
        hvtest::Messages messages;
        int flag = -1;
        // Both the element and its checked-out version are searchable through the owner's
        // lookup-dir right.
        EXPECT_EQ(vob_nsdir_is_searchable(vobh_, directory, &flag), TBS_ST_OK);
        EXPECT_EQ(flag, 1);
        EXPECT_EQ(vob_nsdir_is_view_writable(vobh_, directory, &flag), TBS_ST_OK);
        EXPECT_EQ(flag, 0);
        // The write right is not granted here, yet the refusal prints nothing.
        EXPECT_EQ(messages.err, "") << "the write right is asked quietly";
        EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
    }
    set_enforcement(1);
    int flag = -1;
    // After set_enforcement(1), the inner call, which takes the meta type from the caller, reports
    // dir_ writable although the public call above did not.
    EXPECT_EQ(nsdir_is_view_writable(vobh_, dir_, VOB_MTYPE_DIR_ELEM, &flag), TBS_ST_OK);
    EXPECT_EQ(flag, 1) << "ACLs not enforced";
}

TEST_F(NsdirRights, APublicRightsCallRefusesAnObjectThatIsNoDirectoryTracedOrNot) {
    for (const int traced : {0, 1}) {
        SCOPED_TRACE(traced);
        if (traced) imsg_set_trace("vob", 1);
        hvtest::Messages messages;
        int flag = -1;
        // Neither element_ nor v1_ is a directory, so each public call refuses, clears the flag to
        // 0, and names itself in the message.
        EXPECT_EQ(vob_nsdir_is_searchable(vobh_, element_, &flag), TBS_ST_FAILED);
        EXPECT_EQ(flag, 0);
        flag = -1;
        EXPECT_EQ(vob_nsdir_is_view_writable(vobh_, v1_, &flag), TBS_ST_FAILED);
        EXPECT_EQ(flag, 0);
        imsg_reset_trace();
        EXPECT_THAT(messages.err, HasSubstr("Operation \"vob_nsdir_is_searchable\" not supported for object of type"));
        EXPECT_THAT(messages.err, HasSubstr("\"vob_nsdir_is_view_writable\""));
        // The refusal comes from the meta type alone: no ACL is consulted.
        EXPECT_EQ(acl_calls(), 0u);
    }
}

}  // namespace
