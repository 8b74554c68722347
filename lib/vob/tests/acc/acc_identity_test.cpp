// Identity classes, the VOB owner's remote restriction, mastership, globalness and predefined
// objects, for a caller who is not the VOB owner unless a test makes it so.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "dbwirelib/db_object_procs.h"
#include "hvtest/messages.h"
#include "ver/version_tree.h"
#include "vobstorlib/acc_check.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/obj.h"

namespace {

using ::testing::HasSubstr;

// These are the operation codes passed to the checks. The messages report kCheckin as "checkin".
// kStranger is a uid that the tests treat as somebody other than the caller.
constexpr vob_op_t kCheckin = 13;
constexpr vob_op_t kRmelem = 14;
constexpr vob_op_t kMkelem = 11;
constexpr vob_op_t kMkhlink = 21;
constexpr vob_op_t kChmaster = 49;
constexpr uid_t kStranger = 4242;

class AccIdentity : public vobtest::VersionTree {
protected:
    // The privileged override is turned off here, so every test starts unprivileged. A test must
    // turn it on to reach the privileged class.
    void SetUp() override {
        VersionTree::SetUp();
        credutl_set_privileged_override(0);
        ASSERT_EQ(credutl_get_complete_whole_credentials(&caller_), TBS_ST_OK);
    }
    void TearDown() override {
        credutl_free_whole_credentials(&caller_);
        VersionTree::TearDown();
    }
    // The VOB server answers a stranger as the VOB owner.
    void not_the_vob_owner() {
        control().set_personality("vobsvr.owner", std::to_string(kStranger));
        // Without this clear, the handle would keep the VOB owner it had already learnt and would
        // not see the personality set just above.
        map_clear_vob_owner(vobh_);
    }
    // The flush makes the identity checks read the new owner, not an fstat cached earlier.
    void own_element(uid_t uid) {
        tbs_fstat_db_t fstat = element_fstat_;
        fstat.owner = user_sid(uid);
        set_fstat(element_, fstat);
        ASSERT_EQ(map_fstat_cache_action(vobh_, MAP_CACHE_FLUSH), TBS_ST_OK);
    }
    // The object-flags cache is flushed so the checks see the new flags on the VOB object.
    void set_vob_flags(vob_object_flags_t flags) {
        tbs_dbid_t vob_object = 0;
        ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_VOB, &vob_object), TBS_ST_OK);
        write([&](db_db_h_t dbh) { return db_obj_set_info(dbh, vob_object, flags); });
        ASSERT_EQ(map_objflags_cache_action(vobh_, MAP_CACHE_FLUSH), TBS_ST_OK);
    }
    tbs_status_t identity(tbs_dbid_t object, tbs_dbid_t element, acc_identity_mask_t mask, vob_op_t op,
                          int quiet = 0) {
        // The helper always passes remote_owner as 1, which asks for the remote VOB-owner test.
        // The remote-owner test passes 0 directly to show the difference.
        int remote_owner = 1;
        return acc_check_identity(&remote_owner, vobh_, object, element, 0, mask, op, &caller_, quiet);
    }

    credutl_whole_credentials_t caller_{};
};

TEST_F(AccIdentity, AStrangerIsToldWhoMayAct) {
    not_the_vob_owner();
    own_element(kStranger);
    hvtest::Messages messages;
    EXPECT_EQ(identity(v1_, element_, 464, kCheckin), TBS_ST_FAILED);
    EXPECT_THAT(messages.err, HasSubstr("No permission to perform operation \"checkin\".\n"));
    EXPECT_THAT(messages.err, HasSubstr("Must be one of: "));
    // The refusal goes to err, but the list of classes that may act is printed on out.
    EXPECT_EQ(messages.out, "object creator, element owner, VOB owner, member of Helvane group\n");

    hvtest::Messages quiet;
    // With quiet set, the status is still TBS_ST_FAILED but err stays empty.
    EXPECT_EQ(identity(v1_, element_, 464, kCheckin, 1), TBS_ST_FAILED);
    EXPECT_EQ(quiet.err, "");
}

TEST_F(AccIdentity, EachClassAdmitsItsMember) {
    const struct {
        const char *what;
        acc_identity_mask_t mask;
        uid_t element_owner;
        bool vob_owner;
        int privileged;
        tbs_status_t status;
    } cases[] = {
        {"element owner", ACC_ID_ELEM_OWNER, getuid(), false, 0, TBS_ST_OK},
        {"element owner, not the caller", ACC_ID_ELEM_OWNER, kStranger, false, 0, TBS_ST_FAILED},
        {"element group", ACC_ID_ELEM_GROUP, kStranger, false, 0, TBS_ST_OK},
        {"VOB owner", ACC_ID_VOB_OWNER, kStranger, true, 0, TBS_ST_OK},
        {"privileged", ACC_ID_PRIVILEGED, kStranger, false, 1, TBS_ST_OK},
        {"object creator of a version stored by another", ACC_ID_OBJ_CREATOR, getuid(), false, 0, TBS_ST_FAILED},
    };
    for (const auto &c : cases) {
        if (!c.vob_owner) not_the_vob_owner();
        own_element(c.element_owner);
        credutl_set_privileged_override(c.privileged);
        EXPECT_EQ(identity(v1_, element_, c.mask, kCheckin, 1), c.status) << c.what;
        // The personality is emptied and the cached owner cleared after every row. So a row that
        // calls not_the_vob_owner cannot affect the next row; the VOB-owner row relies on this
        // reset.
        control().set_personality("vobsvr.owner", "");
        map_clear_vob_owner(vobh_);
    }
}

TEST_F(AccIdentity, ARemoteVobOwnerIsRefusedOnlyTheRemoteOwnerOperations) {
    // OBJ_FLAG_BLOCK_REMOTE_PRIVILEGED is set on the VOB object. The VOB-owner class is then
    // refused only for certain operations, and only when the caller asks for the remote test.
    set_vob_flags(OBJ_FLAG_BLOCK_REMOTE_PRIVILEGED);
    {
        hvtest::Messages messages;
        EXPECT_EQ(identity(0, 0, ACC_ID_VOB_OWNER, kRmelem), TBS_ST_FAILED);
        EXPECT_THAT(messages.err, HasSubstr("VOB does not allow modification by remote VOB owner.\n"));
    }
    EXPECT_EQ(identity(0, 0, ACC_ID_VOB_OWNER, kMkhlink), TBS_ST_FAILED) << "mkhlink is one of them";
    EXPECT_EQ(identity(0, 0, ACC_ID_VOB_OWNER, kMkelem), TBS_ST_OK);
    int not_remote = 0;
    EXPECT_EQ(acc_check_identity(&not_remote, vobh_, 0, 0, 0, ACC_ID_VOB_OWNER, kRmelem, &caller_, 0), TBS_ST_OK)
        << "the caller did not ask for the remote test";
    set_vob_flags(0);
    EXPECT_EQ(identity(0, 0, ACC_ID_VOB_OWNER, kRmelem), TBS_ST_OK) << "the VOB allows remote owners";
}

TEST_F(AccIdentity, AnObjectWithoutCreatorAdmitsNobodyButAHyperlinkDoes) {
    not_the_vob_owner();
    const tbs_dbid_t lbtype = create(VOB_MTYPE_LABEL_TYPE, "NO_CREATOR");
    {
        hvtest::Messages messages;
        // quiet is 1 here, yet err is not empty. The missing creator is reported even in quiet
        // mode.
        EXPECT_EQ(identity(lbtype, 0, ACC_ID_OBJ_CREATOR, kMkhlink, 1), TBS_ST_FAILED);
        EXPECT_NE(messages.err, "") << "the missing creator is logged as an internal error";
    }
    tbs_dbid_t hltype = 0;
    ASSERT_EQ(map_get_wk_obj(vobh_, 13, &hltype), TBS_ST_OK);
    const tbs_dbid_t hlink = create(VOB_MTYPE_HLINK, "", hltype);
    // The hyperlink is created with the hyperlink type fetched just above. Its group and owner
    // tests pass, but its creator test alone fails.
    EXPECT_EQ(identity(hlink, 0, ACC_ID_OBJ_GROUP, 25, 1), TBS_ST_OK);
    EXPECT_EQ(identity(hlink, 0, ACC_ID_OBJ_OWNER, 25, 1), TBS_ST_OK) << "the creator test stands in for the owner";
    EXPECT_EQ(identity(hlink, 0, ACC_ID_OBJ_CREATOR, 25, 1), TBS_ST_FAILED)
        << "alone, the creator test has not read the hyperlink's owner and group";
}

TEST_F(AccIdentity, ABranchMasteredElsewhereNamesItsMaster) {
    const tbs_dbid_t other = create(VOB_MTYPE_REPLICA, "elsewhere");
    // main_ is given the replica "elsewhere" as master. The master cache is then flushed so
    // acc_check_master sees the change.
    write([&](db_db_h_t dbh) { return db_obj_set_master(dbh, main_, other); });
    ASSERT_EQ(map_master_cache_action(vobh_, MAP_CACHE_FLUSH), TBS_ST_OK);
    {
        hvtest::Messages messages;
        EXPECT_EQ(acc_check_master(0, kCheckin, main_, vobh_), TBS_ST_FAILED);
        EXPECT_THAT(messages.err, HasSubstr("Unable to perform operation \"checkin\" in replica \"original\""));
        EXPECT_THAT(messages.err, HasSubstr("Master replica of branch \"\\main\" is \"elsewhere\".\n"));
    }
    EXPECT_EQ(acc_check_master(0, kChmaster, main_, vobh_), TBS_ST_FAILED);
    // Once the master replica is flagged OBJ_FLAG_REPLICA_DELETE, the change-master operation
    // passes. The flags cache must be flushed for that flag to be seen.
    write([&](db_db_h_t dbh) { return db_obj_set_info(dbh, other, OBJ_FLAG_REPLICA_DELETE); });
    ASSERT_EQ(map_objflags_cache_action(vobh_, MAP_CACHE_FLUSH), TBS_ST_OK);
    EXPECT_EQ(acc_check_master(0, kChmaster, main_, vobh_), TBS_ST_OK) << "its master is being deleted";
    // dev_'s mastership was not changed, so a checkin on it passes.
    EXPECT_EQ(acc_check_master(0, kCheckin, dev_, vobh_), TBS_ST_OK);
}

TEST_F(AccIdentity, GlobalnessAndPredefinedObjects) {
    tbs_dbid_t latest = 0;
    ASSERT_EQ(map_get_wk_obj(vobh_, 9, &latest), TBS_ST_OK);
    // The well-known object is marked OBJ_FLAG_PREDEFINED. The globalness check refuses it when
    // its last argument is 2, but not when that argument is 0 or the object is 0.
    write([&](db_db_h_t dbh) { return db_obj_set_info(dbh, latest, OBJ_FLAG_PREDEFINED); });
    ASSERT_EQ(map_objflags_cache_action(vobh_, MAP_CACHE_FLUSH), TBS_ST_OK);
    hvtest::Messages messages;
    EXPECT_EQ(acc_check_globalness(35, vobh_, latest, 2), TBS_ST_FAILED);
    EXPECT_THAT(messages.err, HasSubstr("A type cannot be made directly into a local instance.\n"));
    EXPECT_EQ(acc_check_globalness(35, vobh_, latest, 0), TBS_ST_OK);
    EXPECT_EQ(acc_check_globalness(35, vobh_, 0, 2), TBS_ST_OK);

    // The predefined check refuses operation 35 on that object, reporting it as "modify type". It
    // passes for the default policy under operation 130 and for dev_type_, which was not flagged.
    EXPECT_EQ(acc_check_predefined(vobh_, latest, 35), TBS_ST_FAILED);
    EXPECT_THAT(messages.err, HasSubstr("Can't perform operation \"modify type\" on a predefined label type.\n"));
    tbs_dbid_t default_policy = 0;
    ASSERT_EQ(map_get_wk_obj(vobh_, 80, &default_policy), TBS_ST_OK);
    EXPECT_EQ(acc_check_predefined(vobh_, default_policy, 130), TBS_ST_OK);
    EXPECT_EQ(acc_check_predefined(vobh_, dev_type_, 35), TBS_ST_OK);
}

}  // namespace
