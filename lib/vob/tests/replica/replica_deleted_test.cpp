// Whether a replica of the family has been deleted, through the public call.
#include <gtest/gtest.h>

#include "vob_standin_test.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/vob_resolve_sel.h"
#include "vobstorlib/vob_obj.h"
#include "vobstorlib/vob_replica.h"

namespace {

// Three replicas, the third flagged deleted, and a branch type named "sib_br" mastered by the
// second replica.
class ReplicaDeletedTest : public vobtest::VobStandinTest {
protected:
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options;
        options.replicated = true;
        options.two_replicas = true;
        options.third_replica = true;
        options.third_replica_deleted = true;
        options.sibling_mastered_brtypes = {"sib_br"};
        return options;
    }

    void SetUp() override {
        VobStandinTest::SetUp();
        ASSERT_EQ(map_vobtag_to_vobh("/vobs/test", 0, &handle_), TBS_ST_OK);
        keep(handle_);
    }

    // Uses EXPECT, so a failed lookup marks the test failed but still returns 0 and lets the test
    // go on.
    tbs_dbid_t dbid_of(const tbs_oid_t &oid) {
        tbs_dbid_t dbid = 0;
        EXPECT_EQ(vob_obj_oid_to_dbid(handle_, &oid, &dbid), TBS_ST_OK);
        return dbid;
    }

    vob_vob_h_t handle_ = nullptr;
};

TEST_F(ReplicaDeletedTest, OnlyTheFlaggedSiblingIsDeleted) {
    const struct {
        std::size_t replica;
        int deleted;
    } cases[] = {{0, 0}, {1, 0}, {2, 1}};
    for (const auto &c : cases) {
        // -1 shows whether the call wrote the flag at all.
        int deleted = -1;
        EXPECT_EQ(vob_replica_is_deleted(handle_, dbid_of(replica(c.replica).replica_oid), &deleted), TBS_ST_OK)
            << replica(c.replica).name;
        EXPECT_EQ(deleted, c.deleted) << replica(c.replica).name;
    }
    // Each query closes its transaction.
    EXPECT_EQ(map_db_trans_in_progress(handle_), 0);
}

TEST_F(ReplicaDeletedTest, AnUnknownObjectFailsAndReadsAsNotDeleted) {
    int deleted = -1;
    // Even when the lookup fails, the output is written as 0, not left at -1.
    EXPECT_NE(vob_replica_is_deleted(handle_, 999999, &deleted), TBS_ST_OK);
    EXPECT_EQ(deleted, 0);
    EXPECT_EQ(map_db_trans_in_progress(handle_), 0);
}

TEST_F(ReplicaDeletedTest, TheSiblingMasteredBranchTypeIsMasteredByTheSecondReplica) {
    tbs_dbid_t brtype = 0;
    ASSERT_EQ(vob_resolve_type(handle_, VOB_MTYPE_BRANCH_TYPE, "sib_br", 0, 1, &brtype), TBS_ST_OK);
    tbs_dbid_t master = 0;
    ASSERT_EQ(vob_obj_get_master(handle_, brtype, 0, &master), TBS_ST_OK);
    // The master is compared by dbid, looked up through the second replica's oid.
    EXPECT_EQ(master, dbid_of(replica(1).replica_oid));
}

}  // namespace
