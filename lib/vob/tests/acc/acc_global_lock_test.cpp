// The lock test of a local copy of a global type: its definition in the administrative VOB
// is tested too, the caller's transaction committed and restarted around that, once per
// transaction; a definition that cannot be found refuses unprivileged callers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dbwirelib/db_object_procs.h"
#include "dbwirelib/db_trigger_procs.h"
#include "hvtest/messages.h"
#include "map/vob_session_fixture.h"
#include "vobstorlib/acc_check.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/obj.h"

namespace {

using ::testing::HasSubstr;

// kGetLockInfo is the procedure number that db_calls counts when a lock is read. kMklabel is the
// operation passed to every lock check in this file.
constexpr u_int kGetLockInfo = 194;
constexpr vob_op_t kMklabel = 19;

class AccGlobalLock : public vobtest::AdminVobSessionTest {
protected:
    // The caller's complete credentials are fetched once per test and freed in TearDown. The calls
    // are reset so setup traffic is not counted by the tests.
    void SetUp() override {
        AdminVobSessionTest::SetUp();
        ASSERT_EQ(credutl_get_complete_whole_credentials(&caller_), TBS_ST_OK);
        control().reset_calls();
    }
    void TearDown() override {
        credutl_free_whole_credentials(&caller_);
        AdminVobSessionTest::TearDown();
    }
    // write runs call inside its own write transaction on the given handle and commits it. A
    // failed ASSERT returns only from write, not from the test.
    template <class Call>
    static void write(vob_vob_h_t vobh, Call call) {
        db_db_h_t token = nullptr;
        ASSERT_EQ(map_db_start_trans(vobh, DB_AREA_MAIN, DB_INTENT_WRITE, &token), TBS_ST_OK);
        ASSERT_EQ(call(token), DB_OK);
        ASSERT_EQ(map_db_end_trans(vobh, &token), TBS_ST_OK);
    }
    tbs_status_t check(tbs_dbid_t object) {
        // The reset is needed first, so objects collected by an earlier check do not govern this
        // one. If collecting fails, the lock check is not run at all.
        acc_reset_lock_objs();
        if (const tbs_status_t status = acc_collect_lock_objs(vobh_, object, 0); status != TBS_ST_OK) return status;
        return acc_check_locks(vobh_, &caller_, kMklabel, 0, nullptr, nullptr);
    }

    credutl_whole_credentials_t caller_{};
};

TEST_F(AccGlobalLock, ALockedGlobalDefinitionStopsTheOperationOnItsLocalCopy) {
    vob_lock_info_t lock{0, nullptr, 0};
    // The lock goes on the global definition in the administrative VOB, not on the local copy that
    // is checked afterwards.
    write(admin_, [&](db_db_h_t dbh) { return db_obj_set_lock(dbh, global_lbtype_, &lock, 0); });
    db_db_h_t token = nullptr;
    // A caller's transaction is open on purpose. The check must commit and restart it around its
    // test of the administrative VOB.
    ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_WRITE, &token), TBS_ST_OK);
    hvtest::Messages messages;
    EXPECT_EQ(check(local_lbtype_), TBS_ST_OBJ_LOCKED);
    EXPECT_THAT(messages.err, HasSubstr("Lock on global label type \"GLOBAL_LABEL\" (in VOB "));
    EXPECT_THAT(messages.err, HasSubstr(map_get_any_vob_name(admin_)));
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0) << "a refusal aborts the caller's transaction";
}

// Within one open transaction, the global definition's lock is read once. After that transaction
// ends, the next check reads it again.
TEST_F(AccGlobalLock, ADefinitionIsLookedUpOncePerTransaction) {
    db_db_h_t token = nullptr;
    ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_WRITE, &token), TBS_ST_OK);
    EXPECT_EQ(check(local_lbtype_), TBS_ST_OK);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 1) << "the caller's transaction was restarted";
    int half = 0;
    ASSERT_EQ(map_half_trans_committed(vobh_, &half), TBS_ST_OK);
    EXPECT_EQ(half, 1) << "and marked as committed before the definition was tested";
    const std::uint32_t lock_reads = db_calls(kGetLockInfo);
    EXPECT_EQ(lock_reads, 1u) << "the global definition's lock was read";
    EXPECT_EQ(check(local_lbtype_), TBS_ST_OK);
    EXPECT_EQ(db_calls(kGetLockInfo), lock_reads) << "the second check in the transaction skips it";
    ASSERT_EQ(map_db_end_trans(vobh_, &token), TBS_ST_OK);

    // This check runs with no transaction open. The lock read is still counted against lock_reads.
    EXPECT_EQ(check(local_lbtype_), TBS_ST_OK);
    EXPECT_EQ(db_calls(kGetLockInfo), lock_reads + 1) << "a new transaction looks again";
}

TEST_F(AccGlobalLock, ALocalCopyWithoutItsDefinitionRefusesUnprivilegedCallers) {
    tbs_dbid_t orphan = 0;
    // The label type is made local with OBJ_FLAG_LOCAL, but no global definition is ever created
    // for it.
    write(vobh_, [&](db_db_h_t dbh) {
        const db_status_t status = db_obj_create(dbh, nullptr, VOB_MTYPE_LABEL_TYPE, "ORPHAN", 0, 0, nullptr, &orphan);
        return status != DB_OK ? status : db_obj_set_info(dbh, orphan, OBJ_FLAG_LOCAL);
    });
    // The privileged override is turned off for this step. The privileged branch is tested
    // afterwards by turning it back on.
    credutl_set_privileged_override(0);
    {
        hvtest::Messages messages;
        EXPECT_EQ(check(orphan), TBS_ST_NOT_FOUND);
        EXPECT_THAT(messages.err, HasSubstr("Trouble finding the global definition for local type \"ORPHAN\".\n"));
    }
    // No transaction is left in progress after this refusal.
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
    credutl_set_privileged_override(1);
    EXPECT_EQ(check(orphan), TBS_ST_OK) << "a privileged caller passes";
}

}  // namespace
