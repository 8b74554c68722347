// Object readability and visibility: which kinds an ACL governs, the rights asked, the
// permission cache, replay, and the answers that need no question below feature level 8
// or enforcement level 2.
#include <gtest/gtest.h>

#include "dbwirelib/db_acl_procs.h"
#include "dbwirelib/dbrpc.h"
#include "hvtest/messages.h"
#include "map/vob_session_fixture.h"
#include "vobstorlib/acc_obj.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/obj.h"

namespace {

using vobtest::VobSessionTest;

// db_calls counts calls of this number. A count of zero after ask() means the handle's cached
// permission set gave the answer and the server was not asked.
constexpr u_int kGetPermissionWhole = 490;

// The fixture turns every map cache on so that hold() can seed the permission cache. It sets ACL
// enforcement to level 2 so that elements are governed, and it resets the call counts so each test
// counts only the server calls it makes itself.
class AccObj : public VobSessionTest {
protected:
    void SetUp() override {
        VobSessionTest::SetUp();
        ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_VOB, &vob_), TBS_ST_OK);
        ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_ROOT_DIR, &root_), TBS_ST_OK);
        // The caches must be enabled before any test seeds one. Every expectation of zero server
        // calls depends on a cached answer.
        ASSERT_EQ(map_all_cache_action(vobh_, MAP_CACHE_ENABLE, 0), TBS_ST_OK);
        set_enforcement(2);
        control().reset_calls();
    }
    // The level is written in a transaction of its own. The enforcement cache is then flushed so
    // the next check reads the new level rather than a level cached earlier.
    void set_enforcement(int level) {
        db_db_h_t token = nullptr;
        ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_WRITE, &token), TBS_ST_OK);
        ASSERT_EQ(db_vob_set_acl_enforcement(token, level), DB_OK);
        ASSERT_EQ(map_db_end_trans(vobh_, &token), TBS_ST_OK);
        ASSERT_EQ(map_acl_enforcement_cache_action(vobh_, MAP_CACHE_FLUSH), TBS_ST_OK);
    }
    // The caller's permission set on dbid as the handle's cache will answer it.
    void hold(tbs_dbid_t dbid, tbs_acl_permission_set_t rights) {
        tbs_acl_permission_set_t claimed = 0;
        ASSERT_EQ(map_obj_get_permission(vobh_, vob_, &claimed), TBS_ST_OK);  // the caller owns the cache
        // The saved set now stands for the caller's rights on dbid, so obj_is_readable and
        // obj_is_visible answer from it.
        map_objperm_cache_save(vobh_, dbid, rights);
        // The reset drops the count of the get-permission call above, so a test sees only the
        // calls its own checks make.
        control().reset_calls();
    }
    struct Answer {
        // -1 marks a value the check never wrote, because the checks write 0 or 1.
        int readable = -1;
        int visible = -1;
    };
    Answer ask(tbs_dbid_t dbid, vob_mtype_t mtype = 0) {
        Answer answer;
        EXPECT_EQ(obj_is_readable(vobh_, dbid, mtype, &answer.readable), TBS_ST_OK);
        EXPECT_EQ(obj_is_visible(vobh_, dbid, mtype, &answer.visible), TBS_ST_OK);
        // Each check must close any transaction it opened, both on the cached path and on the path
        // that asks the server.
        EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
        return answer;
    }

    tbs_dbid_t vob_ = 0;
    tbs_dbid_t root_ = 0;
};

TEST_F(AccObj, AnElementIsReadAndSeenByTheRightsItsAclGrants) {
    // held is the saved set; readable and visible are the expected answers. The last row adds a
    // further bit beside the two read rights, and both answers stay 1.
    const struct {
        tbs_acl_permission_set_t held;
        int readable;
        int visible;
    } cases[] = {
        {0, 0, 0},
        {ACC_RIGHT_READ_INFO, 1, 0},
        {ACC_RIGHT_READ_NAME, 0, 1},
        {ACC_RIGHT_READ_INFO | ACC_RIGHT_READ_NAME | 0x80, 1, 1},
    };
    for (const auto &c : cases) {
        // Each row seeds its own set for the root directory, replacing the set saved by the row
        // before.
        hold(root_, c.held);
        hvtest::Messages messages;
        const Answer answer = ask(root_, VOB_MTYPE_DIR_ELEM);
        EXPECT_EQ(answer.readable, c.readable) << std::hex << c.held;
        EXPECT_EQ(answer.visible, c.visible) << std::hex << c.held;
        EXPECT_EQ(db_calls(kGetPermissionWhole), 0u) << "the cached set answers";
        EXPECT_EQ(messages.err, "") << "the object checks are quiet";
    }
}

TEST_F(AccObj, WithoutACachedSetTheServerIsAskedAndAnObjectWithoutAclIsRefused) {
    // With no hold(), nothing is cached for root_, so the server is asked. The fixture's root
    // directory has no ACL, and both answers come back 0.
    const Answer answer = ask(root_);
    EXPECT_EQ(answer.readable, 0);
    EXPECT_EQ(answer.visible, 0);
    EXPECT_GE(db_calls(kGetPermissionWhole), 1u);
}

TEST_F(AccObj, KindsNoAclGovernsAreAlwaysReadable) {
    // An empty set is saved for the VOB object, yet it is still readable and visible with no
    // server call.
    hold(vob_, 0);
    const Answer answer = ask(vob_);
    EXPECT_EQ(answer.readable, 1);
    EXPECT_EQ(answer.visible, 1);
    EXPECT_EQ(db_calls(kGetPermissionWhole), 0u);
}

TEST_F(AccObj, BelowEnforcementLevelTwoNothingIsAsked) {
    // At level 1, even an empty saved set yields 1 for both answers.
    set_enforcement(1);
    hold(root_, 0);
    const Answer answer = ask(root_);
    EXPECT_EQ(answer.readable, 1);
    EXPECT_EQ(answer.visible, 1) << "elements are governed only from enforcement level 2";
    EXPECT_EQ(db_calls(kGetPermissionWhole), 0u);
}

TEST_F(AccObj, ReplayingGrantsEverything) {
    hold(root_, 0);
    tbs_oid_t originator{};
    // The originator gets one nonzero byte so that it differs from the all-zero value.
    originator.bytes[0] = 1;
    ASSERT_EQ(map_set_replay(vobh_, 1, &originator), TBS_ST_OK);
    const Answer answer = ask(root_);
    // Replay is switched off right after the ask, so only the two checks run in replay mode.
    ASSERT_EQ(map_set_replay(vobh_, 0, &originator), TBS_ST_OK);
    EXPECT_EQ(answer.readable, 1);
    EXPECT_EQ(answer.visible, 1);
}

TEST_F(AccObj, AFailedReadIsReturnedAndTheTransactionEnded) {
    int readable = -1;
    // On an unknown dbid both checks fail, yet each still writes 0 to its out value and leaves no
    // transaction open.
    EXPECT_NE(obj_is_readable(vobh_, 0x7ffffff0u, 0, &readable), TBS_ST_OK) << "an unknown dbid has no meta type";
    EXPECT_EQ(readable, 0);
    int visible = -1;
    EXPECT_NE(obj_is_visible(vobh_, 0x7ffffff0u, 0, &visible), TBS_ST_OK);
    EXPECT_EQ(visible, 0);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

// This is a separate fixture because the feature level comes from switches() when the session
// starts. For the same reason it skips the AccObj setup and looks up root itself.
class AccObjLevel7 : public VobSessionTest {
protected:
    std::map<std::string, std::string> switches() const override { return {{"db.feature_level", "7"}}; }
};

TEST_F(AccObjLevel7, BelowFeatureLevelEightEverythingIsReadableWithoutAsking) {
    tbs_dbid_t root = 0;
    ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_ROOT_DIR, &root), TBS_ST_OK);
    // The reset drops the count of the lookup above, so the zero count belongs to the two checks
    // alone.
    control().reset_calls();
    int readable = -1;
    ASSERT_EQ(obj_is_readable(vobh_, root, 0, &readable), TBS_ST_OK);
    EXPECT_EQ(readable, 1);
    int visible = -1;
    ASSERT_EQ(obj_is_visible(vobh_, root, 0, &visible), TBS_ST_OK);
    EXPECT_EQ(visible, 1);
    EXPECT_EQ(db_calls(kGetPermissionWhole), 0u);
}

}  // namespace
