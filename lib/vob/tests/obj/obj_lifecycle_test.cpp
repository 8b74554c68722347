// Object creation and deletion as every kind goes through them, and the checkout state a
// change of a branch's mastership clears.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "hvtest/messages.h"
#include "ver/object_write_fixture.h"
#include "vobstorlib/hlink.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/oplog.h"
#include "vobstorlib/vob_obj_w.h"

namespace {

using ::testing::HasSubstr;

// Short names for the two checkout flags that the tests set and read back.
constexpr vob_object_flags_t kPending = OBJ_FLAG_PENDING_RESERVED_CKOUT;
constexpr vob_object_flags_t kLocalSrfm = OBJ_FLAG_LOCAL_SRFM_CKOUT;

// The version tree at database feature level 6, with helpers that read an object's flags and
// master through the map layer.
class ObjLifecycle : public vobtest::VersionTree {
protected:
    std::map<std::string, std::string> switches() const override { return {{"db.feature_level", "6"}}; }

    vob_object_flags_t flags_of(tbs_dbid_t object) {
        vob_object_flags_t flags = 0;
        EXPECT_EQ(map_obj_get_flags(vobh_, object, &flags), TBS_ST_OK);
        return flags;
    }
    tbs_dbid_t master_of(tbs_dbid_t object) {
        tbs_dbid_t master = 0;
        EXPECT_EQ(map_get_master(vobh_, object, &master), TBS_ST_OK);
        return master;
    }
};

// Passed to db_calls to show that a refused creation never reaches the database's create
// procedure.
constexpr u_int kObjCreate = 334;

// A replicated test VOB whose writes log, the caller privileged.
class ObjLifecycleLogged : public vobtest::ObjectWriteTest {
protected:
    // Turning on replication makes writes go to the operation log, which logged() reads.
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options = VersionTree::vob_options();
        options.replicated = true;
        return options;
    }
    void SetUp() override {
        ObjectWriteTest::SetUp();
        // Every hyperlink made by the fixture uses this type, "Rel".
        hltype_ = create(VOB_MTYPE_HLINK_TYPE, "Rel");
    }
    // A hyperlink from object whose hyperlink object is gone; its arrow here.
    tbs_dbid_t broken_hlink(tbs_dbid_t object) {
        tbs_dbid_t arrow = 0;
        tbs_oid_t vob{};
        EXPECT_EQ(map_get_vob_oid(vobh_, &vob), TBS_ST_OK);
        tbs_oid_t from{};
        tbs_oid_t to{};
        EXPECT_EQ(map_obj_get_oid(vobh_, object, &from), TBS_ST_OK);
        EXPECT_EQ(map_obj_get_oid(vobh_, element_, &to), TBS_ST_OK);
        // Builds a hyperlink from object to element_ out of OIDs in this VOB. It then deletes only
        // the hyperlink object in a separate write, so the arrow stays behind with nothing at its
        // far side.
        const tbs_dbid_t hlink = hyperlink_oids(hltype_, vob, from, vob, to, &arrow);
        write([&](db_db_h_t dbh) { return db_obj_delete(dbh, hlink); });
        return arrow;
    }
    tbs_dbid_t hltype_ = 0;
};

TEST_F(ObjLifecycle, AMasteredAwayBranchLosesItsPendingFlagsAndItsCheckoutsMaster) {
    // The pending flag goes on the branch and on its checkout. The checkout also gets the
    // local-srfm flag and must already have a master.
    ASSERT_EQ(obj_set_flag(vobh_, dev_, kPending, 1), TBS_ST_OK);
    ASSERT_EQ(obj_set_flag(vobh_, checkedout_, kPending | kLocalSrfm, 1), TBS_ST_OK);
    ASSERT_NE(master_of(checkedout_), 0u);

    ASSERT_EQ(vob_obj_find_ckout_clear_flags(vobh_, dev_), TBS_ST_OK);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
    // Caches are flushed, so the reads below come from the database and not from values cached
    // before the clear.
    ASSERT_EQ(map_all_cache_action(vobh_, MAP_CACHE_FLUSH, 0), TBS_ST_OK);
    EXPECT_EQ(flags_of(dev_) & kPending, 0u);
    EXPECT_EQ(flags_of(checkedout_) & (kPending | kLocalSrfm), kLocalSrfm) << "the local-srfm flag stays";
    // Clearing also drops the checkout's master.
    EXPECT_EQ(master_of(checkedout_), 0u);
}

// main holds no checkout, so clearing it changes nothing: main keeps its local-srfm flag and v1
// keeps its master.
TEST_F(ObjLifecycle, ABranchThatNoCheckoutHoldsKeepsEverythingElse) {
    ASSERT_EQ(obj_set_flag(vobh_, main_, kLocalSrfm, 1), TBS_ST_OK);
    const tbs_dbid_t v1_master = master_of(v1_);
    ASSERT_EQ(obj_find_ckout_clear_flags(vobh_, main_), TBS_ST_OK);
    ASSERT_EQ(map_all_cache_action(vobh_, MAP_CACHE_FLUSH, 0), TBS_ST_OK);
    EXPECT_EQ(flags_of(main_), kLocalSrfm);
    EXPECT_EQ(master_of(v1_), v1_master);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

TEST_F(ObjLifecycle, CreationRefusesKindsThatAreNeverMadeOnTheirOwn) {
    // For each of these kinds, creation fails before any database call. dbid is primed to 99 to
    // show that a refusal zeroes it.
    for (const vob_mtype_t mtype : {4, 19, 21, 26}) {
        hvtest::Messages messages;
        control().reset_calls();
        vob_event_info_t event{};
        event.area = STG_AREA_HEAP;
        tbs_dbid_t dbid = 99;
        EXPECT_EQ(obj_create(vobh_, "x", mtype, 0, 0, &event, &dbid, nullptr), TBS_ST_FAILED) << mtype;
        EXPECT_EQ(dbid, 0u);
        EXPECT_THAT(messages.err, HasSubstr("Operation \"obj_create\" not supported")) << mtype;
        EXPECT_EQ(db_calls(kObjCreate), 0u) << mtype << ": nothing is created";
        EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
    }
}

TEST_F(ObjLifecycleLogged, ALabelTypeLosesItsHyperlinkFirstAndTheRemovalIsLogged) {
    // Deleting the label type removes its hyperlink as well. Exactly one log entry is added, and
    // it is the hyperlink removal.
    const tbs_dbid_t label_type = create(VOB_MTYPE_LABEL_TYPE, "DOOMED");
    const tbs_dbid_t hlink = hyperlink(hltype_, label_type, element_);
    const std::size_t before = logged().size();
    ASSERT_EQ(obj_delete(vobh_, label_type, &event_), TBS_ST_OK);
    EXPECT_FALSE(exists(label_type));
    EXPECT_FALSE(exists(hlink));
    const std::vector<int> ops = logged();
    ASSERT_EQ(ops.size(), before + 1);
    EXPECT_EQ(ops.back(), VOB_OPLOG_OP_RMHLINK);
}

// A version's hyperlink whose object is gone is removed by its handle (the half-link alone);
// a branch's broken link is skipped.
TEST_F(ObjLifecycleLogged, ABrokenHyperlinkIsCleanedUpForAVersionAndSkippedOnABranch) {
    // Deleting v0 must succeed even though its hyperlink object is already gone, and the leftover
    // arrow must be removed with it.
    const tbs_dbid_t arrow = broken_hlink(v0_);
    {
        hvtest::Messages messages;
        EXPECT_EQ(obj_delete(vobh_, v0_, &event_), TBS_ST_OK) << messages.err;
        EXPECT_FALSE(exists(v0_));
        EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
        hlink_arrow_t gone{};
        EXPECT_NE(hlink_hlinkh_get_arrow(vobh_, arrow, &gone), TBS_ST_OK) << "the half-link went";
    }
    // The same broken link on a branch does not stop the branch from being deleted.
    const tbs_dbid_t branch = create(VOB_MTYPE_BRANCH, "", dev_type_);
    broken_hlink(branch);
    ASSERT_EQ(obj_delete(vobh_, branch, &event_), TBS_ST_OK);
    EXPECT_FALSE(exists(branch));
}

}  // namespace
