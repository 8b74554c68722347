// The public element and branch writes on the version tree of VersionTree: version deletion
// order and its stop at a failure, branch deletion through the public call,
// reservation changes without a view tag, the process-layer check of an unguarded type and,
// in a process VOB, of a type guarded by a stream, and the equivalence of versions numbered 0.
#include <gtest/gtest.h>

#include <vector>

#include "branch/checkout_fixture.h"
#include "dbwirelib/db_object_procs.h"
#include "dbwirelib/db_pfl_procs.h"
#include "dbwirelib/db_trigger_procs.h"
#include "hvtest/messages.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/vob_branch.h"
#include "vobstorlib/vob_elem.h"
#include "vobstorlib/vob_utl_check.h"

namespace {

class ElemPublicWrite : public branchtest::CheckoutTest {
protected:
    void SetUp() override {
        CheckoutTest::SetUp();
        // Runs after the base SetUp, so element_ and the version tree the tests rely on (v1_,
        // dev0_, fix0_, main_) already exist when it is typed.
        typed(element_);
    }
    // Takes the vector by value so a brace list such as {v1_, dev0_, v2} can be passed straight
    // in. The size is narrowed to int for the library call. An empty list passes a count of 0,
    // which the call answers with TBS_ST_INVALID_ARG, as the first test checks.
    tbs_status_t delete_versions(std::vector<tbs_dbid_t> versions) {
        return vob_elem_delete_vers(vobh_, element_, versions.data(), static_cast<int>(versions.size()), 0, nullptr,
                                    &event_);
    }
};

using BranchPublicWrite = ElemPublicWrite;

// The test VOB as a process VOB: the branch type "stream_branch" is guarded by the stream
// "dev_stream".
class ElemPublicWriteProcessVob : public ElemPublicWrite {
protected:
    // Well-known object indices for map_get_wk_obj that only this fixture uses: the hyperlink type
    // that guards a branch type by a stream, and the state given to each activity it makes.
    static constexpr int kWkIndependentGuard = 26;
    static constexpr int kWkActivityState = 48;

    // Only vob_type differs from the base fixture's options; everything else is inherited
    // unchanged.
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options = ElemPublicWrite::vob_options();
        options.vob_type = 2;
        return options;
    }
    void SetUp() override {
        // The base SetUp must run first so vobh_ is open before the branch type, the stream and
        // the hyperlink are created in it.
        ElemPublicWrite::SetUp();
        guarded_ = create(VOB_MTYPE_BRANCH_TYPE, "stream_branch");
        // The guarded flag is written directly on the branch type before the stream exists; the
        // link below then names which stream guards it.
        write([&](db_db_h_t dbh) { return db_obj_set_info(dbh, guarded_, OBJ_FLAG_GUARDED); });
        stream_ = create(VOB_MTYPE_STREAM, "dev_stream");
        tbs_dbid_t guard_type = 0;
        ASSERT_EQ(map_get_wk_obj(vobh_, kWkIndependentGuard, &guard_type), TBS_ST_OK);
        // The hyperlink runs from stream_ to guarded_ and is what ties the branch type to this
        // stream. Without it the "elsewhere" and "mine" cases below could not tell the two streams
        // apart.
        hyperlink(guard_type, stream_, guarded_);
    }
    // A change-set activity of the stream.
    tbs_dbid_t activity(tbs_dbid_t stream, const char *name) {
        const tbs_dbid_t made = create(VOB_MTYPE_CSET_ACTIVITY, name);
        tbs_dbid_t state = 0;
        EXPECT_EQ(map_get_wk_obj(vobh_, kWkActivityState, &state), TBS_ST_OK);
        // The info names the stream the activity belongs to. The check compares it with the
        // guarding stream, so an activity of other_stream fails with the stream-consistency
        // message.
        vob_pfl_activity_info_t info{const_cast<char *>(""), stream, 0, state};
        write([&](db_db_h_t dbh) { return db_pfl_activity_set_info(dbh, made, &info); });
        return made;
    }

    tbs_dbid_t guarded_ = 0;
    tbs_dbid_t stream_ = 0;
};

TEST_F(ElemPublicWrite, VersionsGoFromLastToFirstAndAFailureKeepsTheEarlierOnes) {
    const tbs_dbid_t v2 = add_version(main_, 2);
    // dev0 alone cannot go: v2 (last) is deleted first, v1 (first) stays.
    hvtest::Messages messages;
    // The list is walked from its end. v2 is deleted, dev0_ is refused and the call stops there
    // with TBS_ST_FAILED, so v1_ is never reached even though it is listed first.
    EXPECT_EQ(delete_versions({v1_, dev0_, v2}), TBS_ST_FAILED);
    EXPECT_FALSE(exists_dbid(v2));
    EXPECT_TRUE(exists_dbid(dev0_));
    EXPECT_TRUE(exists_dbid(v1_));
    // A new last version on main can still be deleted on its own, so the partial failure left the
    // branch usable.
    const tbs_dbid_t v3 = add_version(main_, 3);
    EXPECT_EQ(delete_versions({v3}), TBS_ST_OK);
    EXPECT_FALSE(exists_dbid(v3));
    EXPECT_EQ(delete_versions({}), TBS_ST_INVALID_ARG);
}

TEST_F(BranchPublicWrite, BranchDeletedThroughThePublicCall) {
    // A branch sprouted from v1_ with its own version 0; both must disappear with the branch.
    const tbs_dbid_t branch = sprout(v1_, branch_type("feature"));
    const tbs_dbid_t zero = add_version(branch, 0);
    tbs_dbid_t local = 0;
    ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_LOCAL_REPLICA, &local), TBS_ST_OK);
    write([&](db_db_h_t dbh) { return db_obj_set_master(dbh, branch, local); });
    // Mastership was just written directly to the database. Flushing the master cache makes
    // vob_branch_delete read the local replica as master rather than a cached value.
    ASSERT_EQ(map_master_cache_action(vobh_, MAP_CACHE_FLUSH), TBS_ST_OK);
    EXPECT_EQ(vob_branch_delete(vobh_, branch, nullptr, &event_), TBS_ST_OK);
    EXPECT_FALSE(exists_dbid(branch));
    EXPECT_FALSE(exists_dbid(zero));
}

TEST_F(BranchPublicWrite, UnreserveWithoutViewTagChangesTheCheckoutQuietly) {
    tbs_dbid_t version = 0;
    const tbs_dbid_t v2 = add_version(main_, 2);
    ASSERT_EQ(checkout(main_, fresh_uuid_, v2, true, &version), TBS_ST_OK);
    hvtest::Messages messages;
    // The empty string is the missing view tag. The call must still succeed and write nothing to
    // the error stream.
    EXPECT_EQ(vob_branch_unreserve(vobh_, main_, "h1", "/p1", &fresh_uuid_, "", &event_), TBS_ST_OK);
    EXPECT_EQ(messages.err, "");
    int reserved = 0;
    tbs_uuid_t holder{};
    ASSERT_EQ(branch_check_reserved(vobh_, main_, 1, &reserved, &holder), TBS_ST_OK);
    EXPECT_EQ(reserved, 0);
    // Unreserved already: the inner write's refusal comes through.
    EXPECT_EQ(vob_branch_unreserve(vobh_, main_, "h1", "/p1", &fresh_uuid_, "", &event_), TBS_ST_FAILED);
    // Reserving again after the unreserve succeeds, so the reservation can be toggled back and
    // forth without a view tag.
    EXPECT_EQ(vob_branch_reserve(vobh_, main_, "h1", "/p1", &fresh_uuid_, "", &event_), TBS_ST_OK);
    ASSERT_EQ(branch_check_reserved(vobh_, main_, 1, &reserved, &holder), TBS_ST_OK);
    EXPECT_EQ(reserved, 1);
}

TEST_F(ElemPublicWrite, UnguardedBranchTypeNeedsNoActivity) {
    const tbs_dbid_t type = branch_type("plain");
    EXPECT_EQ(vob_utl_pfl_elem_op_check(vobh_, type, 0, 12), TBS_ST_OK);
    hvtest::Messages messages;
    // A zero type dbid and a null handle are each rejected as invalid arguments. Messages is
    // opened just before them to collect their error text.
    EXPECT_EQ(vob_utl_pfl_elem_op_check(vobh_, 0, 0, 12), TBS_ST_INVALID_ARG);
    EXPECT_EQ(vob_utl_pfl_elem_op_check(nullptr, type, 0, 12), TBS_ST_INVALID_ARG);
}

TEST_F(ElemPublicWriteProcessVob, AGuardedTypeWantsAnActivityOfItsStream) {
    const tbs_dbid_t mine = activity(stream_, "mine");
    const tbs_dbid_t elsewhere = activity(create(VOB_MTYPE_STREAM, "other_stream"), "elsewhere");
    struct Case {
        tbs_dbid_t activity;
        vob_op_t op;
        tbs_status_t status;
        const char *text;
    };
    // Each row gives an activity (0 for none), an operation code, the expected status and the text
    // expected in the error output. An empty text means the call must print nothing.
    const Case cases[] = {
        {0, 12, TBS_ST_FAILED, "To operate on PFL branch, must be set to an activity and a PFL view.\n"},
        {elsewhere, 12, TBS_ST_FAILED, "Branch not consistent with stream attached to current view.\n"},
        {mine, 12, TBS_ST_OK, ""},
        {0, 15, TBS_ST_OK, ""},  // removing a branch or changing its type needs no activity
        {elsewhere, 18, TBS_ST_OK, ""},
    };
    for (const Case &c : cases) {
        hvtest::Messages messages;
        EXPECT_EQ(vob_utl_pfl_elem_op_check(vobh_, guarded_, c.activity, c.op), c.status) << c.op << " " << c.text;
        if (*c.text == '\0') {
            EXPECT_EQ(messages.err, "");
        } else {
            // Only containment is required, so other lines the check prints do not break the case.
            EXPECT_NE(messages.err.find(c.text), std::string::npos) << messages.err;
        }
    }
    // The stream's lock holds before any activity test, for those operations too.
    vob_lock_info_t lock{0, nullptr, 0};
    // Locks stream_ directly in the database. The checks below then pass a matching activity or no
    // activity at all, and both get TBS_ST_OBJ_LOCKED.
    write([&](db_db_h_t dbh) { return db_obj_set_lock(dbh, stream_, &lock, 0); });
    hvtest::Messages messages;
    EXPECT_EQ(vob_utl_pfl_elem_op_check(vobh_, guarded_, mine, 15), TBS_ST_OBJ_LOCKED);
    EXPECT_EQ(vob_utl_pfl_elem_op_check(vobh_, guarded_, 0, 12), TBS_ST_OBJ_LOCKED);
    // The activity message never appears, so the lock test ends the check before any activity test
    // runs.
    EXPECT_EQ(messages.err.find("To operate on PFL branch"), std::string::npos) << messages.err;
}

TEST_F(ElemPublicWrite, VersionsNumberedZeroAreEquivalentToTheirPredecessors) {
    struct Case {
        tbs_dbid_t a, b;
        int equivalent;
    };
    // The relation is not symmetric in these rows: (dev0_, v1_) gives 1 but (v1_, dev0_) gives 0.
    // A zero dbid as the second version gives 0.
    const Case cases[] = {
        {v1_, v1_, 1}, {dev0_, v1_, 1}, {fix0_, v1_, 1}, {fix0_, dev0_, 1},
        {v1_, v0_, 0}, {v1_, dev0_, 0}, {dev0_, 0, 0},
    };
    for (const Case &c : cases) {
        // Both dbids are streamed into the failure message to identify which row failed.
        EXPECT_EQ(vob_utl_versions_equivalent(vobh_, c.a, c.b), c.equivalent) << c.a << " ~ " << c.b;
    }
}

}  // namespace
