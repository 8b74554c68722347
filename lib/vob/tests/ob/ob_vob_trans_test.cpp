// ob_trans: one operation inside a transaction on each of three VOBs.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "dbwirelib/db_object_procs.h"
#include "hvtest/messages.h"
#include "kssvclib/pfm.h"
#include "ob/ob_vob_three_fixture.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/vob_ob_vob.h"

namespace {

// Procedure numbers passed to db_calls and to fault injection for the start and the end of a
// transaction.
constexpr u_int kStartTrans = 322;
constexpr u_int kEndTrans = 80;
// Expected text when commits diverge: once the second end call fails, the first of the three VOBs
// has already committed and the other two are aborted.
constexpr const char *kInconsistent =
    "Transaction on 3 VOB(s) was not completed consistently (1 VOB(s) committed, 2 VOB(s) aborted).";

class ObTrans : public vobtest::ThreeVobTest {
protected:

    // The operation: marks each VOB's object with the atomic-checkin flag.
    static tbs_status_t mark_all(void *self) {
        // Each VOB's database handle and well-known VOB object are looked up, and the object is
        // flagged. The first failure returns TBS_ST_FAILED, and earlier VOBs keep their flags
        // inside their still-open transactions.
        for (vob_vob_h_t vobh : static_cast<ObTrans *>(self)->vobhs_) {
            db_db_h_t dbh = nullptr;
            tbs_dbid_t vob_object = 0;
            if (map_get_dbh(vobh, 0, 1, &dbh) != TBS_ST_OK || map_get_wk_obj(vobh, MAP_WKOBJ_VOB, &vob_object) != 0 ||
                db_obj_set_info(dbh, vob_object, OBJ_FLAG_ENABLE_ATOMIC_CI) != DB_OK) {
                return TBS_ST_FAILED;
            }
        }
        return TBS_ST_OK;
    }
    // Which VOBs carry the mark now.
    std::array<int, 3> marked() {
        std::array<int, 3> marks{};
        for (std::size_t i = 0; i < vobhs_.size(); ++i) {
            // The flag cache is flushed before each read so the result reflects the database
            // rather than a value cached during the transaction.
            EXPECT_EQ(map_objflags_cache_action(vobhs_[i], MAP_CACHE_FLUSH), TBS_ST_OK);
            marks[i] = vob_ob_atomic_checkin_enabled(vobhs_[i]);
        }
        return marks;
    }
    // No transaction is left open and every user-level count is back at 0.
    void expect_settled(const char *what) {
        // Called after every path, including failed ones, to show that ob_trans closes or aborts
        // each transaction and returns each user transaction count to 0.
        for (vob_vob_h_t vobh : vobhs_) {
            EXPECT_EQ(map_db_trans_in_progress(vobh), 0) << what;
            EXPECT_EQ(vobh->user_trans_count, 0) << what;
        }
    }
};

TEST_F(ObTrans, CommitsOnEveryVob) {
    hvtest::Messages messages;
    // The third argument is 1 here and 0 in the read test. The operation receives this fixture
    // through the void pointer.
    ASSERT_EQ(ob_trans(vobhs_.data(), 3, 1, mark_all, this), TBS_ST_OK);
    expect_settled("committed");
    EXPECT_EQ(marked(), (std::array<int, 3>{1, 1, 1}));
    // One end-transaction call per VOB, which is one commit on each of the three.
    EXPECT_EQ(db_calls(kEndTrans), 3u);
    EXPECT_EQ(messages.err, "");
}

TEST_F(ObTrans, ASecondCommitThatFailsLeavesTheFirstCommitted) {
    hvtest::Messages messages;
    // The fault hits the second end-transaction call. The first VOB has committed by then, so the
    // marks end as 1, 0, 0 and the inconsistency message is logged.
    control().inject(standin::Fault::status(DB_PROGRAM, kEndTrans, DB_ERROR, 2));
    EXPECT_NE(ob_trans(vobhs_.data(), 3, 1, mark_all, this), TBS_ST_OK);
    // Faults are cleared before the checks so that the database calls made by marked() and
    // expect_settled succeed.
    control().clear_faults();
    expect_settled("after the failed commit");
    EXPECT_EQ(marked(), (std::array<int, 3>{1, 0, 0}));
    EXPECT_NE(messages.err.find(kInconsistent), std::string::npos) << messages.err;
}

TEST_F(ObTrans, ReadTransactionsLogNothing) {
    hvtest::Messages messages;
    control().inject(standin::Fault::status(DB_PROGRAM, kEndTrans, DB_ERROR, 2));
    // With a third argument of 0, the same end fault still makes ob_trans fail, but no
    // inconsistency message may appear.
    EXPECT_NE(ob_trans(vobhs_.data(), 3, 0, [](void *) -> tbs_status_t { return TBS_ST_OK; }, nullptr), TBS_ST_OK);
    control().clear_faults();
    expect_settled("read");
    EXPECT_EQ(messages.err.find("was not completed consistently"), std::string::npos) << messages.err;
}

TEST_F(ObTrans, NothingIsCommittedWhenAStartOrTheOperationFails) {
    hvtest::Messages messages;
    // The second start fails, so the operation must not run, and the first VOB's transaction that
    // did start must still be closed.
    control().inject(standin::Fault::status(DB_PROGRAM, kStartTrans, DB_ERROR, 2));
    bool called = false;
    EXPECT_NE(ob_trans(vobhs_.data(), 3, 1,
                       [](void *flag) -> tbs_status_t {
                           *static_cast<bool *>(flag) = true;
                           return TBS_ST_OK;
                       },
                       &called),
              TBS_ST_OK);
    control().clear_faults();
    EXPECT_FALSE(called) << "the operation runs only when every transaction started";
    expect_settled("start failed");

    // The operation marks all three VOBs and then reports TBS_ST_NOT_FOUND. ob_trans returns that
    // status unchanged and aborts every transaction, so no mark survives.
    EXPECT_EQ(ob_trans(vobhs_.data(), 3, 1,
                       [](void *self) -> tbs_status_t {
                           mark_all(self);
                           return TBS_ST_NOT_FOUND;
                       },
                       this),
              TBS_ST_NOT_FOUND);
    expect_settled("operation failed");
    EXPECT_EQ(marked(), (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(messages.err.find("was not completed consistently"), std::string::npos) << messages.err;
}

TEST_F(ObTrans, OneVobNeverLogsTheInconsistency) {
    hvtest::Messages messages;
    // With a single VOB, a failed commit cannot leave some VOBs committed and others aborted, so
    // nothing is logged.
    control().inject(standin::Fault::status(DB_PROGRAM, kEndTrans, DB_ERROR, 1));
    EXPECT_NE(ob_trans(vobhs_.data(), 1, 1, [](void *) -> tbs_status_t { return TBS_ST_OK; }, nullptr), TBS_ST_OK);
    control().clear_faults();
    expect_settled("one VOB");
    EXPECT_EQ(messages.err.find("was not completed consistently"), std::string::npos) << messages.err;
}

TEST_F(ObTrans, PublicCallsInsideTheOperationLeaveTheTransactionsOpen) {
    // Records, from inside the operation, whether a public read call on the second VOB succeeded
    // and whether that VOB's transaction was still open after the call.
    struct Probe {
        vob_vob_h_t vobh;
        tbs_status_t status;
        int still_open;
    } probe{vobhs_[1], TBS_ST_FAILED, 0};
    ASSERT_EQ(vob_ob_trans(vobhs_.data(), 3, 1,
                           [](void *argument) -> tbs_status_t {
                               auto *p = static_cast<Probe *>(argument);
                               int gen_num = 0;
                               p->status = vob_ob_get_gen_num(p->vobh, &gen_num);
                               // Read after the public call returns, so a value of 1 shows that
                               // the call did not end the surrounding transaction.
                               p->still_open = map_db_trans_in_progress(p->vobh);
                               return p->status;
                           },
                           &probe),
              TBS_ST_OK);
    EXPECT_EQ(probe.status, TBS_ST_OK);
    EXPECT_EQ(probe.still_open, 1) << "the barrier does not abort a counted transaction";
    expect_settled("public call inside");
}

TEST_F(ObTrans, ARaiseInsideAbortsEverythingAndGoesOn) {
    hvtest::Messages messages;
    // The barrier catches the raise and yields its status. ob_trans must abort all three
    // transactions as the raise passes through it, so the marks written before it are gone.
    const tbs_status_t status = pfm::barrier([&] {
        return ob_trans(vobhs_.data(), 3, 1,
                        [](void *self) -> tbs_status_t {
                            mark_all(self);
                            pfm_raise(TBS_ST_DB_TIMEOUT);
                        },
                        this);
    });
    EXPECT_EQ(status, TBS_ST_DB_TIMEOUT);
    expect_settled("raised");
    EXPECT_EQ(marked(), (std::array<int, 3>{0, 0, 0}));
}

}  // namespace
